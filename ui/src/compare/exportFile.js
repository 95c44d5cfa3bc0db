// Makes the export file and hands it to the web view as a download. The file is built in the export worker,
// which starts when the export dialog first opens and is kept for the life of the page; the page only hands
// it the jobs and takes back the file. Where no worker can start, the page builds the file itself, loading
// SheetJS on the first CSV or XLSX export.
import sheetJsUrl from 'virtual:sheetjs-url';
import { FILE_TYPES, exportFileName } from './exportRuns.js';
import { exportContent } from './exportContent.js';

// For the export benchmark: when the jobs were posted to the worker, when the file was made (with the worker's
// own time making it), and when it was handed to the web view.
const mark = (name, detail) => {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  try {
    performance.mark(name, detail === undefined ? undefined : { detail });
  } catch {
    // A page clock without marks only loses the benchmark's split.
  }
};

// The kept export worker: { worker, pending: Map(id → { resolve, reject, parts }) }, or null before the first
// start and after a failure (the next export starts a new one). `parts`: the file's parts come so far, each
// already a Blob.
let kept = null;
let nextId = 1;

const unavailable = () => Object.assign(new Error('worker unavailable'), { workerUnavailable: true });

function dropWorker(current) {
  if (kept !== current) return;
  kept = null;
  current.worker.terminate();
  for (const { reject } of current.pending.values()) reject(unavailable());
  current.pending.clear();
}

// Starts the export worker unless it runs already, and has it load SheetJS; the export dialog calls it when
// it opens, so the worker is ready by the time the user exports. Null where the page cannot start a worker.
export function startExportWorker() {
  if (kept) return kept;
  if (typeof Worker !== 'function') return null;
  let worker;
  try {
    worker = new Worker(new URL('./exportWorker.js', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  const current = { worker, pending: new Map() };
  worker.onmessage = (event) => {
    const { id, ok, data, part, ms, cuts, error } = event.data || {};
    const request = current.pending.get(id);
    if (!request) return;
    if (part !== undefined) {
      request.parts.push(new Blob([part]));
      return;
    }
    current.pending.delete(id);
    if (ok) {
      mark('qy-export-built', { workerMs: ms });
      request.resolve({ parts: [...request.parts, data], cuts: Array.isArray(cuts) ? cuts : [] });
    } else {
      request.reject(new Error(error || 'Export failed'));
    }
  };
  // A worker that cannot load, or breaks, is no failure of the export: the page builds the file itself.
  worker.onerror = (event) => {
    event.preventDefault?.();
    dropWorker(current);
  };
  worker.onmessageerror = () => dropWorker(current);
  kept = current;
  try {
    worker.postMessage({ preload: sheetJsUrl });
  } catch {
    dropWorker(current);
    return null;
  }
  return current;
}

function inWorker(message) {
  const current = startExportWorker();
  if (!current) return Promise.reject(unavailable());
  return new Promise((resolve, reject) => {
    const id = nextId;
    nextId += 1;
    current.pending.set(id, { resolve, reject, parts: [] });
    try {
      current.worker.postMessage({ id, sheetUrl: sheetJsUrl, ...message });
      mark('qy-export-posted');
    } catch {
      current.pending.delete(id);
      reject(unavailable());
    }
  });
}

// { blob, cuts }: the file and the cells cut to a cell's limit (see exportContent).
async function fileBlob(format, jobs, options, ctx) {
  try {
    const { parts, cuts } = await inWorker({ format, jobs, options, ctx });
    return { blob: new Blob(parts, { type: FILE_TYPES[format] }), cuts };
  } catch (error) {
    if (!error || !error.workerUnavailable) throw error;
  }
  const workbook = format === 'json' ? null : await import('./workbook.js');
  const { content, cuts } = exportContent(workbook, format, jobs, options, ctx);
  return { blob: new Blob([content], { type: FILE_TYPES[format] }), cuts };
}

// { name, blob, cuts } of the export in `format` ("json", "csv", "xlsx"); `cuts` as exportContent gives them.
export async function makeExportFile(jobs, format, options, ctx) {
  const context = { ...ctx, placeholderValues: { ...ctx.placeholderValues } };
  const { blob, cuts } = await fileBlob(format, jobs, { ...options }, context);
  mark('qy-export-made');
  return { name: exportFileName(context, format), blob, cuts };
}

// A temporary object address behind a temporary link; the address is released once the web view has
// taken the download (it reads the blob after the click has returned).
export function downloadBlob(blob, name, doc = document) {
  const url = URL.createObjectURL(blob);
  const link = doc.createElement('a');
  link.href = url;
  link.download = name;
  link.style.display = 'none';
  doc.body.appendChild(link);
  link.click();
  link.remove();
  mark('qy-export-handed');
  setTimeout(() => URL.revokeObjectURL(url), 30000);
}
