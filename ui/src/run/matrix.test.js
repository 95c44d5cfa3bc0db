import { describe, expect, it } from 'vitest';
import { cellBody, evalMark, indexJobs, latencySeconds, pillOf, variantSummary, zoomStep } from './matrix.js';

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
  ])('%j body', (job, body) => expect(cellBody(job)).toEqual(body));
  it.each([[{ latencyMs: 2350 }, '2.35s'], [{ latencyMs: 0 }, '0.00s'], [{}, '—'], [undefined, '—']])(
    'latency of %j is %s', (job, text) => expect(latencySeconds(job)).toBe(text));
  it.each([['  a \n\t b  ', 'a b'], [' \n', '(empty)'], [undefined, '(empty)']])('summary of %j is %j', (t, s) => {
    expect(variantSummary(t)).toBe(s);
  });
  it('marks evaluations and leaves scenario jobs out of the grid', () => {
    expect(evalMark({ eval: { passed: false } }).text).toBe('eval ✗');
    expect(evalMark({})).toBeNull();
    expect([...indexJobs([{ key: 'k' }, { key: 'k', variantId: 'v1' }]).keys()]).toEqual(['v1\u0000k']);
  });
});

describe('zoomStep', () => {
  it.each([[1, 1, 1.25], [0.25, -1, 0.25], [4, 1, 4], [3.9, 1, 4], [0.5, -1, 0.25]])('%f %i gives %f', (z, d, n) => {
    expect(zoomStep(z, d)).toBe(n);
  });
});
