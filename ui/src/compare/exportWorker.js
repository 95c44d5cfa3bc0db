// Builds an export file off the page's main thread: a workbook of a thousand rows takes SheetJS a second
// or more, which the page would spend without drawing a frame.
import * as XLSX from 'xlsx';
import { exportContent } from './workbook.js';

self.onmessage = (event) => {
  const { format, jobs, options, ctx } = event.data;
  try {
    const result = exportContent(XLSX, format, jobs, options, ctx);
    self.postMessage({ ok: true, result }, typeof result === 'string' ? [] : [result]);
  } catch (error) {
    self.postMessage({ ok: false, error: error && error.message ? error.message : String(error) });
  }
};
