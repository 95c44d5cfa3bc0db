import { errorText } from '../bridge/index.js';

// A failure's message, or "" when it carries none: the caller then shows its own text.
export function messageOf(error) {
  const text = error === undefined || error === null ? '' : errorText(error);
  return text === '' || text === 'undefined' ? '' : text;
}
