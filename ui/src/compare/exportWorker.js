// Builds an export file off the page's main thread: the rows, the JSON text, and with SheetJS the CSV text or
// the workbook (a workbook of a thousand rows takes SheetJS a second or more, which the page would spend
// without drawing a frame). SheetJS is the page's own chunk, loaded from the address the page sends, so it
// is shipped once; it loads when the worker starts, while the user is still choosing. The file's bytes go
// back moved, not copied, and already encoded: the page only wraps them in Blobs. (A Blob made here reached
// the page some hundreds of milliseconds after it was made.)
//
// The bytes go in parts of about a megabyte, each as soon as it is made: the page's thread hands every part
// to the web view's blob store in a short turn of its own (one Blob of several megabytes held it for some
// 50 ms), and the first parts of the JSON and CSV texts are in the store while their last rows are still being
// written.
import { exportContent, jsonDocument, jsonPieces } from './exportContent.js';
import { exportRows, sheetColumns } from './exportRuns.js';

export const PART_BYTES = 1024 * 1024;

let sheetJs = null;
const loadSheetJs = (url) => {
  if (!sheetJs) {
    sheetJs = import(/* @vite-ignore */ url);
    sheetJs.catch(() => { sheetJs = null; });
  }
  return sheetJs;
};

// The file's bytes in parts: each but the last goes to `send` (where given), the last (with the rest, where
// there is no `send`) is returned.
function fileParts(workbook, format, jobs, options, ctx, send) {
  const kept = [];
  const out = (bytes) => (send ? send(bytes) : kept.push(bytes));
  const encoder = new TextEncoder();
  let last;
  if (format === 'json') {
    for (const piece of jsonPieces(jsonDocument(jobs, options, ctx), PART_BYTES)) {
      if (last) out(last);
      last = encoder.encode(piece);
    }
  } else if (format === 'csv' && typeof workbook.csvPieces === 'function') {
    const rows = exportRows(jobs, options, ctx);
    for (const piece of workbook.csvPieces(rows, sheetColumns(rows), PART_BYTES)) {
      if (last) out(last);
      last = encoder.encode(piece);
    }
  } else {
    const content = exportContent(workbook, format, jobs, options, ctx);
    const bytes = typeof content === 'string' ? encoder.encode(content) : new Uint8Array(content);
    let at = 0;
    for (; bytes.length - at > PART_BYTES; at += PART_BYTES) out(bytes.slice(at, at + PART_BYTES));
    last = at === 0 ? bytes : bytes.slice(at);
  }
  if (kept.length === 0) return last;
  const whole = new Uint8Array(kept.reduce((n, b) => n + b.length, last.length));
  let at = 0;
  for (const b of [...kept, last]) {
    whole.set(b, at);
    at += b.length;
  }
  return whole;
}

// The answer to one request { id, format, jobs, options, ctx, sheetUrl }: { id, ok, bytes, ms } with the
// file's (last) bytes and the time the worker took to make them, or { id, ok: false, error }. `send(bytes)`,
// where given, takes the parts before the last, in order.
export async function exportReply({ id, format, jobs, options, ctx, sheetUrl }, send) {
  try {
    const workbook = format === 'json' ? null : await loadSheetJs(sheetUrl);
    const started = performance.now();
    const bytes = fileParts(workbook, format, jobs, options, ctx, send);
    return { id, ok: true, bytes, ms: performance.now() - started };
  } catch (error) {
    return { id, ok: false, error: error && error.message ? error.message : String(error) };
  }
}

/* global WorkerGlobalScope */
if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  self.onmessage = async (event) => {
    if (event.data && event.data.preload) {
      loadSheetJs(event.data.preload).catch(() => {});
      return;
    }
    const { id } = event.data;
    const reply = await exportReply(event.data, (part) => self.postMessage({ id, part }, [part.buffer]));
    self.postMessage(reply, reply.bytes ? [reply.bytes.buffer] : []);
  };
}
