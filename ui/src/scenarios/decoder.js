// The page's side of the decode worker. Decoding a megabyte's address takes the page's thread some
// milliseconds: where a worker starts, it decodes there (the same decoder) and hands the bytes back moved,
// not copied. A worker that cannot start, cannot load or breaks is no failure of the save: the page decodes
// what is left itself.
import { decodeDataUrl } from './dataUrl.js';

// The kept decoder (url → Promise of bytes), null where no worker runs; undefined before the first start.
let decoder;

function startDecoder() {
  if (decoder !== undefined) return decoder;
  decoder = null;
  if (typeof Worker !== 'function') return null;
  let worker;
  try {
    worker = new Worker(new URL('./decodeWorker.js', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  const pending = new Map();
  let nextId = 1;
  const drop = () => {
    if (decoder === null) return;
    decoder = null;
    worker.terminate();
    for (const [url, resolve, reject] of pending.values()) {
      try {
        resolve(decodeDataUrl(url));
      } catch (error) {
        reject(error);
      }
    }
    pending.clear();
  };
  worker.onmessage = (event) => {
    const { id, bytes } = event.data || {};
    const request = pending.get(id);
    if (!request) return;
    pending.delete(id);
    if (bytes instanceof Uint8Array) request[1](bytes);
    else request[2](new Error('Invalid data URL (expected base64)'));
  };
  worker.onerror = (event) => {
    event.preventDefault?.();
    drop();
  };
  worker.onmessageerror = drop;
  decoder = (url) => new Promise((resolve, reject) => {
    const id = nextId;
    nextId += 1;
    pending.set(id, [url, resolve, reject]);
    try {
      worker.postMessage({ id, url });
    } catch {
      drop();
    }
  });
  return decoder;
}

// The bytes of a base64 data address, decoded in the worker where one runs.
export function decodeOffThread(url) {
  const decode = startDecoder();
  return decode ? decode(url) : decodeDataUrl(url);
}
