// The content of an export file: the JSON document as text, or through the workbook module (SheetJS, loaded
// by the caller; none for JSON) the CSV text or the XLSX bytes. The export worker and the page (where no
// worker starts) build it alike.
import { cutToCellLimit } from './cellLimit.js';
import { exportDocument, exportRows, sheetColumns, summaryRows } from './exportRuns.js';

// The text of JSON.stringify(doc, null, 2) in pieces of about `size` characters or more, cut between rows of
// `runs` (the document's last member), so the first pieces can be on their way while the others are written.
// Each slice of rows is written by JSON.stringify itself as the `runs` of an object, where its rows stand at
// the indent they have in the document.
const JSON_SLICE_ROWS = 50;
const SLICE_HEAD = '{\n  "runs": [\n'.length;
const SLICE_TAIL = '\n  ]\n}'.length;
export function* jsonPieces(doc, size) {
  const keys = Object.keys(doc);
  const runs = doc.runs;
  if (keys[keys.length - 1] !== 'runs' || !Array.isArray(runs) || runs.length === 0) {
    yield JSON.stringify(doc, null, 2);
    return;
  }
  // The document with no rows ends in `[]\n}`; the rows go between the brackets.
  const empty = JSON.stringify({ ...doc, runs: [] }, null, 2);
  let text = `${empty.slice(0, -4)}[\n`;
  for (let i = 0; i < runs.length; i += JSON_SLICE_ROWS) {
    const slice = JSON.stringify({ runs: runs.slice(i, i + JSON_SLICE_ROWS) }, null, 2);
    text += `${i > 0 ? ',\n' : ''}${slice.slice(SLICE_HEAD, -SLICE_TAIL)}`;
    if (text.length >= size && i + JSON_SLICE_ROWS < runs.length) {
      yield text;
      text = '';
    }
  }
  yield `${text}\n  ]\n}`;
}

// The export document of the jobs (JSON only).
export function jsonDocument(jobs, options, ctx) {
  return exportDocument(exportRows(jobs, options, ctx), options, ctx);
}

// { content, cuts }: the file's content and, for XLSX, the cells cut to a cell's limit as
// { sheet, row (the run id or the summary's metric), column }. JSON and CSV hold every text whole.
export function exportContent(workbook, format, jobs, options, ctx) {
  const rows = exportRows(jobs, options, ctx);
  if (format === 'json') return { content: JSON.stringify(exportDocument(rows, options, ctx), null, 2), cuts: [] };
  const summary = summaryRows(jobs, options, ctx);
  if (format !== 'xlsx') return { content: workbook.workbookContent(format, rows, sheetColumns(rows), summary), cuts: [] };
  const runs = cutToCellLimit(rows);
  const totals = cutToCellLimit(summary);
  const cuts = [
    ...runs.cuts.map(({ row, column }) => ({ sheet: 'runs', row: rows[row].run_id, column })),
    ...totals.cuts.map(({ row, column }) => ({ sheet: 'summary', row: summary[row].metric, column })),
  ];
  return { content: workbook.workbookContent(format, runs.rows, sheetColumns(rows), totals.rows), cuts };
}
