import { describe, expect, it } from 'vitest';
import {
  cellBody, columnWidths, evalMark, indexJobs, latencySeconds, pillOf, variantSummary, widestLine, zoomStep,
} from './matrix.js';

describe('grid cells', () => {
  it.each([
    [undefined, 'queued'], [{ status: 'running' }, 'running'], [{ status: 'completed' }, 'done'], [{ status: 'failed' }, 'failed'],
  ])('%j pill is %s', (job, pill) => expect(pillOf(job)).toBe(pill));
  it.each([
    [undefined, { kind: 'placeholder', text: '…' }],
    [{ status: 'failed', error: 'boom', outputText: 'x' }, { kind: 'error', text: 'boom' }],
    [{ status: 'completed', outputText: '' }, { kind: 'placeholder', text: 'No output' }],
    [{ status: 'completed', outputText: 'a'.repeat(1200) }, { kind: 'output', text: 'a'.repeat(1200) }],
    [{ status: 'completed', outputText: 'a'.repeat(1201) }, { kind: 'output', text: `${'a'.repeat(1200)}…` }],
    [{ status: 'completed', outputText: `${'a'.repeat(1199)}\u{1F600}` }, { kind: 'output', text: `${'a'.repeat(1199)}…` }],
  ])('%j body', (job, body) => expect(cellBody(job)).toEqual(body));
  it.each([[{ latencyMs: 2350 }, '2.35s'], [{ latencyMs: 0 }, '0.00s'], [{}, '—'], [undefined, '—']])(
    'latency of %j is %s', (job, text) => expect(latencySeconds(job)).toBe(text));
  it.each([['  a \n\t b  ', 'a b'], [' \n', '(empty)'], [undefined, '(empty)']])('summary of %j is %j', (t, s) => {
    expect(variantSummary(t)).toBe(s);
  });
  // A limited summary is the full summary cut to the limit, however the white space falls around the cut.
  it.each([
    ['abc    ', 3], ['abc    ', 4], ['ab   cd ef', 3], ['ab   cd ef', 4], ['ab   cd ef', 5], ['  \n\t ', 2],
    [' x\u00a0\u2003y\n', 2], ['one two three four', 100], ['a'.repeat(50) + ' b', 10],
  ])('summary of %j within %i', (t, limit) => {
    expect(variantSummary(t, limit)).toBe(variantSummary(t).slice(0, limit));
  });
  it.each([
    ['ab \u{1F600}', 4, 'ab '], ['ab \u{1F600}', 5, 'ab \u{1F600}'], ['\u{1F600}\u{1F600}', 3, '\u{1F600}'],
  ])('summary of %j within %i ends on a whole character', (t, limit, summary) => {
    expect(variantSummary(t, limit)).toBe(summary);
  });
  it('marks evaluations and leaves scenario jobs out of the grid', () => {
    expect(evalMark({ eval: { passed: false } }).text).toBe('eval ✗');
    expect(evalMark({})).toBeNull();
    expect([...indexJobs([{ key: 'k' }, { key: 'k', variantId: 'v1' }]).keys()]).toEqual(['v1\u0000k']);
  });
});

// One pixel per character, so a width reads as a count of characters.
const chars = (line) => line.length;

describe('column widths', () => {
  it.each([
    ['one line', 'abcd', 4],
    ['the widest of several lines', 'ab\nabcdef\nabc', 6],
    ['white space at a line end takes no room', 'ab    \nabc \t', 3],
    ['a tab reaches the next multiple of eight', 'ab\tc', 9],
    ['empty', '', 0],
  ])('%s', (_, text, width) => expect(widestLine(text, chars)).toBe(width));

  it('sizes each column by the widest shown line of its cells, within the bounds', () => {
    const done = (outputText) => ({ status: 'completed', outputText });
    const columns = {
      short: [done('hi'), undefined],
      mid: [done('x'.repeat(30)), done('y'.repeat(12))],
      long: [done('z'.repeat(5000))],
      failed: [{ status: 'failed', error: 'e'.repeat(25), outputText: 'o'.repeat(90) }],
    };
    const widths = columnWidths(Object.keys(columns), (key) => columns[key], chars, { min: 8, max: 40 });
    expect(Object.fromEntries(widths)).toEqual({ short: 8, mid: 30, long: 40, failed: 25 });
  });

  it('with a cache, measures a job once and a replaced job anew', () => {
    const measured = [];
    const counting = (line) => {
      measured.push(line);
      return line.length;
    };
    const running = { status: 'running' };
    const landed = { status: 'completed', outputText: 'w'.repeat(20) };
    const other = { status: 'completed', outputText: 'v'.repeat(10) };
    const known = new WeakMap();
    const widths = (column) => columnWidths(['m'], () => column, counting, { min: 8, max: 40 }, known).get('m');
    expect(widths([running, other])).toBe(10);
    expect(widths([landed, other])).toBe(20);
    expect(widths([landed, other, undefined])).toBe(20);
    // 'No output', then the ten v's, then the twenty w's; the cell without a job ('…') is measured each time.
    expect(measured).toEqual(['No output', 'v'.repeat(10), 'w'.repeat(20), '…']);
  });
});

describe('zoomStep', () => {
  it.each([[1, 1, 1.25], [0.25, -1, 0.25], [4, 1, 4], [3.9, 1, 4], [0.5, -1, 0.25]])('%f %i gives %f', (z, d, n) => {
    expect(zoomStep(z, d)).toBe(n);
  });
});
