// Builds an export file off the page's main thread: the rows, the JSON text, and with SheetJS the CSV text or
// the workbook (a workbook of a thousand rows takes SheetJS a second or more, which the page would spend
// without drawing a frame). SheetJS is the page's own chunk, loaded from the address the page sends, so it
// is shipped once; it loads when the worker starts, while the user is still choosing. The file's bytes go
// back moved, not copied, and already encoded: the page only wraps them in a Blob. (A Blob made here reached
// the page some hundreds of milliseconds after it was made.)
import { FILE_TYPES } from './exportRuns.js';
import { exportContent } from './exportContent.js';

let sheetJs = null;
const loadSheetJs = (url) => {
  if (!sheetJs) {
    sheetJs = import(/* @vite-ignore */ url);
    sheetJs.catch(() => { sheetJs = null; });
  }
  return sheetJs;
};

// The answer to one request { id, format, jobs, options, ctx, sheetUrl }.
export async function exportReply({ id, format, jobs, options, ctx, sheetUrl }) {
  try {
    const workbook = format === 'json' ? null : await loadSheetJs(sheetUrl);
    const content = exportContent(workbook, format, jobs, options, ctx);
    const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : new Uint8Array(content);
    return { id, ok: true, bytes };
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
    const reply = await exportReply(event.data);
    self.postMessage(reply, reply.bytes ? [reply.bytes.buffer] : []);
  };
}
