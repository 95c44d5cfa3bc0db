// A spreadsheet cell holds at most 32,767 characters. SheetJS refuses a longer text (its check is on the
// string's length, UTF-16 units, as the spreadsheet programs count), so the workbook gets each such text cut
// at a whole character and the export says which cells it cut.
import { cutText } from '../shared/cutText.js';

export const CELL_LIMIT = 32767;

// The rows with every longer text cut (rows without one stay the same objects), and the cuts as
// { row (its position), column (its key) } in row order.
export function cutToCellLimit(rows, limit = CELL_LIMIT) {
  const cuts = [];
  const cut = rows.map((row, at) => {
    let copy = null;
    for (const [column, value] of Object.entries(row)) {
      if (typeof value !== 'string' || value.length <= limit) continue;
      copy = copy || { ...row };
      copy[column] = cutText(value, limit);
      cuts.push({ row: at, column });
    }
    return copy || row;
  });
  return { rows: cut, cuts };
}

const SHOWN_ROWS = 5;

function rowList(names, total) {
  if (names.length === total && total > 1) return 'every row';
  if (names.length <= SHOWN_ROWS) return names.join(', ');
  return `${names.slice(0, SHOWN_ROWS).join(', ')} and ${names.length - SHOWN_ROWS} more`;
}

// The toast's text for the cuts of an export: `cuts` as { sheet, row (its name), column }, `total` the runs
// sheet's rows. Columns cut in the same rows go together, in the order of their first cut.
export function cutCellsNotice(cuts, total) {
  const byColumn = new Map();
  const summary = [];
  for (const { sheet, row, column } of cuts) {
    if (sheet !== 'runs') {
      summary.push(row);
      continue;
    }
    if (!byColumn.has(column)) byColumn.set(column, []);
    byColumn.get(column).push(row);
  }
  const groups = new Map();
  for (const [column, names] of byColumn) {
    const same = names.join('\n');
    if (!groups.has(same)) groups.set(same, { names, columns: [] });
    groups.get(same).columns.push(column);
  }
  const parts = [...groups.values()].map(({ names, columns }) => `${columns.join(', ')} in ${rowList(names, total)}`);
  if (summary.length > 0) parts.push(`${summary.join(', ')} in the summary`);
  return `Texts over 32,767 characters were cut to fit a spreadsheet cell: ${parts.join('; ')}.`;
}
