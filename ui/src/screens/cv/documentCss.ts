// The résumé stylesheet as text, embedded in the exported document; the
// studio imports the same file as its page style.
export { default as CV_DOCUMENT_CSS } from './cvDocument.css?raw';
