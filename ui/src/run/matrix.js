// What one grid cell and one row header show.
import { cutText } from '../shared/cutText.js';

const OUTPUT_LIMIT = 1200;

export const PILL_STYLES = {
  done: { color: '#16a34a', background: 'rgba(22,163,74,0.22)' },
  failed: { color: '#dc2626', background: 'rgba(220,38,38,0.22)' },
  running: { color: '#b45309', background: 'rgba(245,158,11,0.22)' },
  queued: { color: '#64748b', background: 'rgba(148,163,184,0.22)' },
};

export function pillOf(job) {
  if (!job) return 'queued';
  if (job.status === 'completed') return 'done';
  if (job.status === 'failed') return 'failed';
  return 'running';
}

export function cellBody(job) {
  if (!job) return { kind: 'placeholder', text: '…' };
  if (job.error) return { kind: 'error', text: job.error };
  if (job.outputText) {
    const text = job.outputText.length > OUTPUT_LIMIT ? `${cutText(job.outputText, OUTPUT_LIMIT)}…` : job.outputText;
    return { kind: 'output', text };
  }
  return { kind: 'placeholder', text: 'No output' };
}

export function latencySeconds(job) {
  return job && typeof job.latencyMs === 'number' ? `${(job.latencyMs / 1000).toFixed(2)}s` : '—';
}

// The text with every run of white space made one blank, trimmed; with `limit`, its first `limit` characters,
// read from the start of the text only as far as they need (a 50 KB prompt is summarised on every key).
export function variantSummary(text, limit = Infinity) {
  const source = String(text ?? '');
  let squeezed = '';
  const words = /\S+/g;
  for (let m = words.exec(source); m !== null && squeezed.length < limit; m = words.exec(source)) {
    squeezed = squeezed === '' ? m[0] : `${squeezed} ${m[0]}`;
  }
  const summary = squeezed === '' ? '(empty)' : squeezed;
  return cutText(summary, limit);
}

// Jobs by (variant id, key); jobs rebuilt from a scenario have no variant id and never reach the grid.
export function indexJobs(jobs) {
  const map = new Map();
  for (const job of jobs) {
    if (job.variantId === undefined || job.variantId === null) continue;
    map.set(`${job.variantId}\u0000${job.key}`, job);
  }
  return map;
}

export function evalMark(job) {
  if (!job || !job.eval) return null;
  return job.eval.passed
    ? { text: 'eval ✓', color: '#16a34a', title: 'All evaluators passed' }
    : { text: 'eval ✗', color: '#dc2626', title: 'One or more evaluators failed' };
}

export function zoomStep(zoom, direction) {
  const next = Math.round((zoom + direction * 0.25) * 100) / 100;
  return Math.min(4, Math.max(0.25, next));
}

// The widest line of a cell's shown text, measured with `measure(line)` (pixels); white space at a line's end
// hangs and takes no room, a tab takes up to the next multiple of eight characters.
export function widestLine(text, measure) {
  let widest = 0;
  for (const raw of String(text).split('\n')) {
    let line = '';
    for (const ch of raw.trimEnd()) line += ch === '\t' ? ' '.repeat(8 - (line.length % 8)) : ch;
    if (line !== '') widest = Math.max(widest, measure(line));
  }
  return widest;
}

// Each model column's width: its widest shown cell line, within [min, max] (the bounds of .cellText), so the
// column is as wide as its cells need whether or not they have been laid out. `cellsOf(key)` gives the
// column's jobs (undefined for a cell without a job). `known` (a WeakMap kept with `measure`) holds each
// job's widest line, so a batch of answers measures its own cells and not again every cell of the grid.
export function columnWidths(modelKeys, cellsOf, measure, { min, max }, known = null) {
  const widestOf = (job) => {
    if (!job || !known) return widestLine(cellBody(job).text, measure);
    let w = known.get(job);
    if (w === undefined) {
      w = widestLine(cellBody(job).text, measure);
      known.set(job, w);
    }
    return w;
  };
  const widths = new Map();
  for (const key of modelKeys) {
    let widest = 0;
    for (const job of cellsOf(key)) widest = Math.max(widest, widestOf(job));
    widths.set(key, Math.min(max, Math.max(min, Math.ceil(widest))));
  }
  return widths;
}
