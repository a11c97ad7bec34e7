// The product's published legal pages.
export const PRIVACY_URL = 'https://lumanto.app/privacidad';
export const TERMS_URL = 'https://lumanto.app/terminos';
