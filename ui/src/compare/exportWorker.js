// Builds an export file off the page's main thread: the rows, the JSON text, and with SheetJS the CSV text or
// the workbook (a workbook of a thousand rows takes SheetJS a second or more, which the page would spend
// without drawing a frame). SheetJS is the page's own chunk, loaded from the address the page sends, so it
// is shipped once; it loads when the worker starts, while the user is still choosing. The file goes back as
// moved bytes, already encoded, which the page only wraps in Blobs: a text part would be encoded by the
// Blob on the page's thread, in the turns the export must leave to the page. (A Blob made here reached the
// page some hundreds of milliseconds after it was made: the web view's blob store takes a worker's Blob on
// the page's thread.)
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

// The file's bytes in parts: each but the last goes to `send` (where given), the last (with all the rest,
// where there is no `send`) is returned. The cells cut to a cell's limit go to `noteCuts`.
function fileParts(workbook, format, jobs, options, ctx, send, noteCuts) {
  const kept = [];
  const encoder = new TextEncoder();
  let last = null;
  const out = (part) => {
    if (last !== null) {
      if (send) send(last);
      else kept.push(last);
    }
    last = typeof part === 'string' ? encoder.encode(part) : part;
  };
  if (format === 'json') {
    for (const piece of jsonPieces(jsonDocument(jobs, options, ctx), PART_BYTES)) out(piece);
  } else if (format === 'csv' && typeof workbook.csvPieces === 'function') {
    const rows = exportRows(jobs, options, ctx);
    for (const piece of workbook.csvPieces(rows, sheetColumns(rows), PART_BYTES)) out(piece);
  } else {
    const { content, cuts } = exportContent(workbook, format, jobs, options, ctx);
    noteCuts(cuts);
    if (typeof content === 'string') {
      out(content);
    } else {
      const bytes = content instanceof Uint8Array ? content : new Uint8Array(content);
      let at = 0;
      for (; bytes.length - at > PART_BYTES; at += PART_BYTES) out(bytes.slice(at, at + PART_BYTES));
      out(at === 0 ? bytes : bytes.slice(at));
    }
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

// The answer to one request { id, format, jobs, options, ctx, sheetUrl }: { id, ok, data, ms, cuts } with the
// file's (last) bytes, the time the worker took to make the file and the cells cut (see exportContent), or
// { id, ok: false, error }. `send(part)`, where given, takes the parts before the last, in order.
export async function exportReply({ id, format, jobs, options, ctx, sheetUrl }, send) {
  try {
    const workbook = format === 'json' ? null : await loadSheetJs(sheetUrl);
    const started = performance.now();
    let cuts = [];
    const data = fileParts(workbook, format, jobs, options, ctx, send, (made) => { cuts = made; });
    return { id, ok: true, data, ms: performance.now() - started, cuts };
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
    self.postMessage(reply, reply.ok ? [reply.data.buffer] : []);
  };
}
