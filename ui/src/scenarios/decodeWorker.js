// Decodes data addresses off the page's thread: { id, url } in, { id, bytes } back with the bytes moved,
// or { id } alone when the address does not decode.
import { decodeDataUrl } from './dataUrl.js';

self.onmessage = (event) => {
  const { id, url } = event.data || {};
  let bytes;
  try {
    bytes = decodeDataUrl(url);
  } catch {
    self.postMessage({ id });
    return;
  }
  self.postMessage({ id, bytes }, [bytes.buffer]);
};
