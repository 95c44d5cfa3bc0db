import { describe, expect, test } from 'vitest';
import { CELL_LIMIT, cutCellsNotice, cutToCellLimit } from './cellLimit.js';

const EMOJI = '\u{1F600}'; // two UTF-16 units
const LIMIT = CELL_LIMIT;

describe('cutToCellLimit', () => {
  test.each([
    ['a text at the limit stays whole', { a: 'x'.repeat(LIMIT) }, { a: 'x'.repeat(LIMIT) }, []],
    ['one unit past the limit is cut', { a: 'x'.repeat(LIMIT + 1) }, { a: 'x'.repeat(LIMIT) }, ['a']],
    ['an emoji across the limit goes whole', { a: `${'x'.repeat(LIMIT - 1)}${EMOJI}y` }, { a: 'x'.repeat(LIMIT - 1) }, ['a']],
    ['an emoji that ends at the limit stays', { a: `${'x'.repeat(LIMIT - 2)}${EMOJI}y` }, { a: `${'x'.repeat(LIMIT - 2)}${EMOJI}` }, ['a']],
    ['numbers, nulls and short texts are kept', { n: 1e300, z: null, b: true, s: 'short' }, { n: 1e300, z: null, b: true, s: 'short' }, []],
    ['two long cells of one row', { a: 'y'.repeat(100000), b: 'ok', c: 'z'.repeat(LIMIT + 5) },
      { a: 'y'.repeat(LIMIT), b: 'ok', c: 'z'.repeat(LIMIT) }, ['a', 'c']],
  ])('%s', (_, row, want, columns) => {
    const { rows, cuts } = cutToCellLimit([row]);
    expect(rows[0]).toEqual(want);
    expect(cuts).toEqual(columns.map((column) => ({ row: 0, column })));
    for (const value of Object.values(rows[0])) if (typeof value === 'string') expect(value.length).toBeLessThanOrEqual(LIMIT);
  });

  test('rows without a long text are the same objects, and the rows given are not changed', () => {
    const short = { a: 'x' };
    const long = { a: 'x'.repeat(LIMIT + 1) };
    const { rows, cuts } = cutToCellLimit([short, long, short]);
    expect(rows[0]).toBe(short);
    expect(rows[2]).toBe(short);
    expect(long.a).toHaveLength(LIMIT + 1);
    expect(cuts).toEqual([{ row: 1, column: 'a' }]);
  });
});

describe('cutCellsNotice', () => {
  const runs = (column, ...ids) => ids.map((n) => ({ sheet: 'runs', row: `run_00${n}`, column }));
  const head = 'Texts over 32,767 characters were cut to fit a spreadsheet cell: ';
  test.each([
    ['one cell', runs('output_text', 2), 3, 'output_text in run_002.'],
    ['two columns of one row', [...runs('output_text', 1), ...runs('raw_output_json', 1)], 1,
      'output_text, raw_output_json in run_001.'],
    ['a column in every row', [...runs('prompt_template', 1, 2), ...runs('prompt_compiled', 1, 2)], 2,
      'prompt_template, prompt_compiled in every row.'],
    ['columns cut in different rows', [...runs('output_text', 1, 3), ...runs('raw_output_json', 3)], 4,
      'output_text in run_001, run_003; raw_output_json in run_003.'],
    ['many rows', runs('output_text', 1, 2, 3, 4, 5, 6, 7), 9, 'output_text in run_001, run_002, run_003, run_004, run_005 and 2 more.'],
    ['the summary too', [...runs('scenario_name', 1, 2), { sheet: 'summary', row: 'scenario_name', column: 'value' }], 2,
      'scenario_name in every row; scenario_name in the summary.'],
  ])('%s', (_, cuts, total, tail) => {
    expect(cutCellsNotice(cuts, total)).toBe(`${head}${tail}`);
  });
});
