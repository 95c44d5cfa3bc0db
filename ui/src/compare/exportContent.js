// The content of an export file: the JSON document as text, or through the workbook module (SheetJS, loaded
// by the caller; none for JSON) the CSV text or the XLSX bytes. The export worker and the page (where no
// worker starts) build it alike.
import { exportDocument, exportRows, sheetColumns, summaryRows } from './exportRuns.js';

// The text of JSON.stringify(doc, null, 2) in pieces of about `size` characters or more, cut between rows of
// `runs` (the document's last member), so the first pieces can be on their way while the others are written.
export function* jsonPieces(doc, size) {
  const keys = Object.keys(doc);
  const runs = doc.runs;
  if (keys[keys.length - 1] !== 'runs' || !Array.isArray(runs) || runs.length === 0) {
    yield JSON.stringify(doc, null, 2);
    return;
  }
  // The document with no rows ends in `[]\n}`; the rows go between the brackets, one level deeper.
  const empty = JSON.stringify({ ...doc, runs: [] }, null, 2);
  let text = `${empty.slice(0, -4)}[\n    `;
  for (let i = 0; i < runs.length; i += 1) {
    // JSON text holds no raw line breaks inside its strings, so each break starts a line to indent.
    const row = JSON.stringify(runs[i], null, 2);
    text += `${row === undefined ? 'null' : row.replace(/\n/g, '\n    ')}${i + 1 < runs.length ? ',\n    ' : '\n  ]\n}'}`;
    if (text.length >= size && i + 1 < runs.length) {
      yield text;
      text = '';
    }
  }
  yield text;
}

// The export document of the jobs (JSON only).
export function jsonDocument(jobs, options, ctx) {
  return exportDocument(exportRows(jobs, options, ctx), options, ctx);
}

export function exportContent(workbook, format, jobs, options, ctx) {
  const rows = exportRows(jobs, options, ctx);
  if (format === 'json') return JSON.stringify(exportDocument(rows, options, ctx), null, 2);
  return workbook.workbookContent(format, rows, sheetColumns(rows), summaryRows(jobs, options, ctx));
}
