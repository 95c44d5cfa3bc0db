// The workbook of an export (sheet "runs", one column per row key, and sheet "summary") as XLSX bytes, or its
// runs sheet as CSV text. The one module that imports SheetJS; it is a chunk of its own, which the export
// worker loads by its address, and the page only where no worker starts.
import * as XLSX from 'xlsx';

export function buildWorkbook(rows, columns, summary) {
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(rows, { header: columns }), 'runs');
  XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(summary, { header: ['metric', 'value'] }), 'summary');
  return book;
}

// A text (CSV) or an ArrayBuffer (XLSX).
export function workbookContent(format, rows, columns, summary) {
  const book = buildWorkbook(rows, columns, summary);
  if (format === 'csv') return XLSX.utils.sheet_to_csv(book.Sheets.runs);
  return XLSX.write(book, { bookType: 'xlsx', type: 'array' });
}
