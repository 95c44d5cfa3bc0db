// Makes the export file and hands it to the web view as a download. The file is built in a worker (with
// SheetJS inside); where no worker can start, the page builds it, loading SheetJS on first use.
import { FILE_TYPES, exportFileName } from './exportRuns.js';
import { exportContent } from './workbook.js';

const loadSheetJs = () => import('xlsx');

function inWorker(message) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      worker = new Worker(new URL('./exportWorker.js', import.meta.url), { type: 'module' });
    } catch (error) {
      reject(error);
      return;
    }
    worker.onmessage = (event) => {
      worker.terminate();
      if (event.data && event.data.ok) resolve(event.data.result);
      else reject(new Error(event.data ? event.data.error : 'Export failed'));
    };
    // A worker that cannot load is no failure of the export: the page builds the file itself.
    worker.onerror = (event) => {
      event.preventDefault?.();
      worker.terminate();
      reject(Object.assign(new Error('worker unavailable'), { workerUnavailable: true }));
    };
    try {
      worker.postMessage(message);
    } catch {
      worker.terminate();
      reject(Object.assign(new Error('worker unavailable'), { workerUnavailable: true }));
    }
  });
}

async function content(format, jobs, options, ctx) {
  if (typeof Worker === 'function') {
    try {
      return await inWorker({ format, jobs, options, ctx });
    } catch (error) {
      if (!error || !error.workerUnavailable) throw error;
    }
  }
  return exportContent(format === 'json' ? null : await loadSheetJs(), format, jobs, options, ctx);
}

// { name, blob } of the export in `format` ("json", "csv", "xlsx").
export async function makeExportFile(jobs, format, options, ctx) {
  const file = await content(format, jobs, { ...options }, { ...ctx, placeholderValues: { ...ctx.placeholderValues } });
  return { name: exportFileName(ctx, format), blob: new Blob([file], { type: FILE_TYPES[format] }) };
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
  setTimeout(() => URL.revokeObjectURL(url), 30000);
}
