// The content of an export file: the JSON document as text, or through the workbook module (SheetJS, loaded
// by the caller; none for JSON) the CSV text or the XLSX bytes. The export worker and the page (where no
// worker starts) build it alike.
import { exportDocument, exportRows, sheetColumns, summaryRows } from './exportRuns.js';

export function exportContent(workbook, format, jobs, options, ctx) {
  const rows = exportRows(jobs, options, ctx);
  if (format === 'json') return JSON.stringify(exportDocument(rows, options, ctx), null, 2);
  return workbook.workbookContent(format, rows, sheetColumns(rows), summaryRows(jobs, options, ctx));
}
