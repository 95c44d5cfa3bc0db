// The run's job list as a store whose every change is named: a run starts, a batch of answers lands, a variant
// goes, a scenario's jobs come back, the studio is cleared. Readers subscribe with useStore (shared/valueStore.js).
// The store also keeps the run id: every run and every outside replacement of the list bumps it, and an answer
// of an older id changes nothing.
import { createStore } from '../shared/valueStore.js';

export const jobSlot = (job) => `${job.variantId ?? ''}\u0000${job.key}`;

// The list with the answers of `batch` (items `{ id, job }`) of run `runId` put in place of their running jobs;
// the same list when none of them fills one.
export function withAnswers(jobs, batch, runId) {
  const updates = new Map();
  for (const item of batch) if (item.id === runId) updates.set(jobSlot(item.job), item.job);
  if (updates.size === 0) return jobs;
  let changed = false;
  const next = jobs.map((job) => {
    const update = updates.get(jobSlot(job));
    if (!update || job.status !== 'running') return job;
    changed = true;
    return update;
  });
  return changed ? next : jobs;
}

export function createJobsStore(initial = []) {
  const store = createStore(initial);
  let runId = 0;
  return {
    get: store.get,
    subscribe: store.subscribe,
    runId: () => runId,
    actions: {
      // The jobs of a new run; gives the run's id. Its readers are told at the next frame, so drawing the list
      // does not lengthen the task that sends the requests.
      runStarted(jobs) {
        runId += 1;
        store.set(jobs, { defer: true });
        return runId;
      },
      // Answers gathered since the last frame, in one change.
      answersLanded(batch) {
        store.set((jobs) => withAnswers(jobs, batch, runId));
      },
      variantRemoved(variantId) {
        store.set((jobs) => jobs.filter((job) => job.variantId !== variantId));
      },
      // A scenario's jobs (or none while its outputs load); answers still under way must not touch them.
      jobsRestored(jobs) {
        runId += 1;
        store.set(jobs);
      },
      runCleared() {
        runId += 1;
        store.set([]);
      },
    },
  };
}
