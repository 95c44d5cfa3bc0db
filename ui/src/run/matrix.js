// What one grid cell and one row header show.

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
    const text = job.outputText.length > OUTPUT_LIMIT ? `${job.outputText.slice(0, OUTPUT_LIMIT)}…` : job.outputText;
    return { kind: 'output', text };
  }
  return { kind: 'placeholder', text: 'No output' };
}

export function latencySeconds(job) {
  return job && typeof job.latencyMs === 'number' ? `${(job.latencyMs / 1000).toFixed(2)}s` : '—';
}

export function variantSummary(text) {
  const squeezed = String(text ?? '').replace(/\s+/g, ' ').trim();
  return squeezed === '' ? '(empty)' : squeezed;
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
