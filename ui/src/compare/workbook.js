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

// A text (CSV) or the bytes (XLSX, a Uint8Array). SheetJS writes "array" output as a binary string it then
// converts, some five times the time of its "buffer" output, which off Node is a Uint8Array written byte by
// byte: the same bytes.
export function workbookContent(format, rows, columns, summary) {
  const book = buildWorkbook(rows, columns, summary);
  if (format === 'csv') return XLSX.utils.sheet_to_csv(book.Sheets.runs);
  return XLSX.write(book, { bookType: 'xlsx', type: 'buffer' });
}

// The CSV text of workbookContent("csv", …) in pieces of about `size` characters or more, cut between rows:
// SheetJS writes the rows a slice at a time (the header with the first), and the slices' lines join as one
// sheet's would.
const CSV_SLICE_ROWS = 100;
export function* csvPieces(rows, columns, size) {
  let text = '';
  for (let i = 0; i < rows.length || i === 0; i += CSV_SLICE_ROWS) {
    const sheet = XLSX.utils.json_to_sheet(rows.slice(i, i + CSV_SLICE_ROWS), { header: columns, skipHeader: i > 0 });
    text += `${i > 0 ? '\n' : ''}${XLSX.utils.sheet_to_csv(sheet)}`;
    if (text.length >= size && i + CSV_SLICE_ROWS < rows.length) {
      yield text;
      text = '';
    }
  }
  yield text;
}
