// Makes the export file (SheetJS is loaded on the first CSV or XLSX export) and hands it to the web view
// as a download.
import {
  FILE_TYPES, exportDocument, exportFileName, exportRows, sheetColumns, summaryRows,
} from './exportRuns.js';

const loadSheetJs = () => import('xlsx');

export async function buildWorkbook(rows, summary) {
  const XLSX = await loadSheetJs();
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(rows, { header: sheetColumns(rows) }), 'runs');
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(summary, { header: ['metric', 'value'] }), 'summary');
  return { XLSX, book };
}

// { name, blob } of the export in `format` ("json", "csv", "xlsx").
export async function makeExportFile(jobs, format, options, ctx) {
  const rows = exportRows(jobs, options, ctx);
  const name = exportFileName(ctx, format);
  if (format === 'json') {
    const text = JSON.stringify(exportDocument(rows, options, ctx), null, 2);
    return { name, blob: new Blob([text], { type: FILE_TYPES.json }) };
  }
  const { XLSX, book } = await buildWorkbook(rows, summaryRows(jobs, options, ctx));
  if (format === 'csv') {
    const text = XLSX.utils.sheet_to_csv(book.Sheets.runs);
    return { name, blob: new Blob([text], { type: FILE_TYPES.csv }) };
  }
  const bytes = XLSX.write(book, { bookType: 'xlsx', type: 'array' });
  return { name, blob: new Blob([bytes], { type: FILE_TYPES.xlsx }) };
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
