// Small value stores for the run's state (the job list, the in-flight flag): a change re-renders only the
// components that read it, not the whole studio.
import { startTransition, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { afterNextFrame, atNextFrame } from './afterNextFrame.js';

const DEFER_FALLBACK_MS = 50;

export function createStore(initial) {
  let value = initial;
  let notifyPending = false;
  const listeners = new Set();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  return {
    get: () => value,
    // With `defer`, the value changes now and its readers re-render later, in a task of their own: a large
    // render then does not lengthen the task that made the change. `defer: 'afterFrame'` waits for the next
    // frame to be drawn first, so what that frame was to show is not held up by these readers.
    set(next, { defer = false } = {}) {
      const v = typeof next === 'function' ? next(value) : next;
      if (Object.is(v, value)) return;
      value = v;
      if (!defer) {
        notify();
        return;
      }
      if (!notifyPending) {
        notifyPending = true;
        const fire = () => {
          notifyPending = false;
          notify();
        };
        // At the next frame (or soon, where frames do not come), so the browser can paint in between.
        if (defer === 'afterFrame') afterNextFrame(fire);
        else atNextFrame(fire, DEFER_FALLBACK_MS);
      }
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStore(store) {
  return useSyncExternalStore(store.subscribe, store.get);
}

// A value derived from a store that keeps its identity while its content stays the same.
export function useStoreValue(store, select) {
  const cache = useRef({ source: undefined, select: undefined, text: '', value: undefined });
  const read = () => {
    const source = store.get();
    const c = cache.current;
    if (c.source === source && c.select === select) return c.value;
    const value = select(source);
    const text = JSON.stringify(value);
    if (c.value === undefined || text !== c.text) {
      c.value = value;
      c.text = text;
    }
    c.source = source;
    c.select = select;
    return c.value;
  };
  return useSyncExternalStore(store.subscribe, read);
}

// Like useStore, but a change is rendered as a transition: React renders it in slices and the page stays
// responsive while a hundred grid cells fill in. What is shown may trail the store by a frame.
export function useStoreInTransition(store) {
  const [value, setValue] = useState(store.get);
  useEffect(() => {
    const update = () => startTransition(() => setValue(store.get()));
    update();
    return store.subscribe(update);
  }, [store]);
  return value;
}
