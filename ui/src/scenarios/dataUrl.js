// Data addresses: their bytes, read where the page or a worker needs them.
export const DATA_URL_HEAD = /^data:[^;]*;base64,/i;
const fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? (text) => Uint8Array.fromBase64(text) : null;

// The bytes of a base64 data address. A megabyte's address is a long text: it is read once by the
// decoder, with no step of the page's own per byte where the engine has a built-in one.
export function decodeDataUrl(url) {
  const whole = String(url ?? '');
  const head = DATA_URL_HEAD.exec(whole);
  if (!head || whole.length === head[0].length) throw new Error('Invalid data URL (expected base64)');
  const raw = whole.slice(head[0].length);
  const text = /\s/.test(raw) ? raw.replace(/\s+/g, '') : raw;
  if (fromBase64) {
    try {
      return fromBase64(text);
    } catch {
      throw new Error('Invalid data URL (expected base64)');
    }
  }
  let binary;
  try {
    binary = atob(text);
  } catch {
    throw new Error('Invalid data URL (expected base64)');
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

