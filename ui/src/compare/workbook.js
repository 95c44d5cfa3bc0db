// The content of an export file: the JSON document, or the workbook (sheet "runs", one column per row key,
// and sheet "summary") as XLSX bytes or its runs sheet as CSV text. Takes SheetJS as an argument, so the
// export worker and the page build it alike.
import { exportDocument, exportRows, sheetColumns, summaryRows } from './exportRuns.js';

export function buildWorkbook(XLSX, rows, summary) {
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(rows, { header: sheetColumns(rows) }), 'runs');
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(summary, { header: ['metric', 'value'] }), 'summary');
  return book;
}

// A text (JSON, CSV) or an ArrayBuffer (XLSX). `XLSX` may be null for JSON.
export function exportContent(XLSX, format, jobs, options, ctx) {
  const rows = exportRows(jobs, options, ctx);
  if (format === 'json') return JSON.stringify(exportDocument(rows, options, ctx), null, 2);
  const book = buildWorkbook(XLSX, rows, summaryRows(jobs, options, ctx));
  if (format === 'csv') return XLSX.utils.sheet_to_csv(book.Sheets.runs);
  return XLSX.write(book, { bookType: 'xlsx', type: 'array' });
}
