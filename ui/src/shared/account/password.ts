/** The shortest password the account service accepts, for sign-up and for a change. */
export const MIN_PASSWORD = 8;
