// The run's job list as a small store, so each answer re-renders only the components that show jobs.
import { useRef, useSyncExternalStore } from 'react';

export function createJobsStore(initial = []) {
  let jobs = initial;
  const listeners = new Set();
  return {
    get: () => jobs,
    set(next) {
      const value = typeof next === 'function' ? next(jobs) : next;
      if (value === jobs) return;
      jobs = value;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useJobs(store) {
  return useSyncExternalStore(store.subscribe, store.get);
}

// A value derived from the jobs that keeps its identity while its content stays the same.
export function useJobsValue(store, select) {
  const cache = useRef({ jobs: undefined, select: undefined, text: '', value: undefined });
  const read = () => {
    const jobs = store.get();
    const c = cache.current;
    if (c.jobs === jobs && c.select === select) return c.value;
    const value = select(jobs);
    const text = JSON.stringify(value);
    if (c.value === undefined || text !== c.text) {
      c.value = value;
      c.text = text;
    }
    c.jobs = jobs;
    c.select = select;
    return c.value;
  };
  return useSyncExternalStore(store.subscribe, read);
}
