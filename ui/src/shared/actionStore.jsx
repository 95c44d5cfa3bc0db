// A store whose every change is named. `createActionStore(handlers, initial)` gives `store.actions.<name>(payload)`
// for each handler `(state, payload) => next state`; a handler that returns the state it got changes nothing and
// tells no one. A change wakes only the subscribers that read one of the top-level fields it replaced: a key
// typed into one field then runs the selectors of that field's readers, not those of the whole studio.
import { createContext, useCallback, useContext, useRef, useSyncExternalStore } from 'react';

export function actionReducer(handlers) {
  return (state, action) => {
    const handler = Object.hasOwn(handlers, action.type) ? handlers[action.type] : null;
    // A name no handler has is a slip of the caller's, not an input.
    if (!handler) throw new Error(`No studio action "${action.type}"`);
    return handler(state, action.payload);
  };
}

// The top-level fields whose values differ between two states.
function changedFields(before, after) {
  const changed = new Set();
  for (const key of Object.keys(after)) if (!Object.is(before[key], after[key])) changed.add(key);
  for (const key of Object.keys(before)) if (!Object.hasOwn(after, key)) changed.add(key);
  return changed;
}

const readsAny = (reads, changed) => {
  for (const key of reads) if (changed.has(key)) return true;
  return false;
};

export function createActionStore(handlers, initial) {
  const reducer = actionReducer(handlers);
  let state = initial;
  // listener → the fields it reads: a list, a function giving the list (it may change as the reader's
  // selector does), or null for every change.
  const listeners = new Map();
  const dispatch = (action) => {
    const before = state;
    const next = reducer(state, action);
    if (next === state) return;
    state = next;
    const changed = changedFields(before, next);
    for (const [listener, fields] of [...listeners]) {
      const reads = typeof fields === 'function' ? fields() : fields;
      if (!reads || readsAny(reads, changed)) listener();
    }
  };
  const actions = Object.fromEntries(Object.keys(handlers).map((type) => [type, (payload) => dispatch({ type, payload })]));
  return {
    getState: () => state,
    dispatch,
    actions,
    subscribe(listener, fields = null) {
      // One entry per subscription, so the same function subscribed twice is told twice and unsubscribed once.
      const entry = (...args) => listener(...args);
      listeners.set(entry, fields);
      return () => listeners.delete(entry);
    },
  };
}

// The state with the fields of `patch`; the same state when each of them already holds its value.
export function assign(state, patch) {
  for (const key of Object.keys(patch)) {
    if (!Object.is(state[key], patch[key])) return { ...state, ...patch };
  }
  return state;
}

// Handlers of one field, `(value, payload) => value`, as handlers of the whole state.
export function fieldActions(key, handlers) {
  return Object.fromEntries(Object.entries(handlers).map(([name, handler]) => [
    name,
    (state, payload) => assign(state, { [key]: handler(state[key], payload) }),
  ]));
}

export const StudioStoreContext = createContext(null);

export function useStudioStore() {
  return useContext(StudioStoreContext);
}

// The state as `select` sees it, noting each top-level field it reads (also through `in`, spreads and key lists).
function readTracked(state, select) {
  const reads = new Set();
  const view = new Proxy(state, {
    get(target, key) {
      reads.add(key);
      return target[key];
    },
    has(target, key) {
      reads.add(key);
      return key in target;
    },
    ownKeys(target) {
      for (const key of Reflect.ownKeys(target)) reads.add(key);
      return Reflect.ownKeys(target);
    },
  });
  return { value: select(view), reads: [...reads] };
}

// A slice of the studio state; the component re-renders only when the slice changes (by identity). The store
// wakes it only when a field its selector read last time has changed, and the selector is not run again
// while those fields stay the same.
export function useStudio(select) {
  const store = useContext(StudioStoreContext);
  const last = useRef(null);
  const subscribe = useCallback((notify) => store.subscribe(notify, () => last.current?.reads ?? null), [store]);
  const snapshot = () => {
    const state = store.getState();
    const seen = last.current;
    if (seen && seen.select === select) {
      if (seen.state === state) return seen.value;
      if (seen.reads.every((key) => Object.is(seen.state[key], state[key]))) {
        seen.state = state;
        return seen.value;
      }
    }
    const { value, reads } = readTracked(state, select);
    last.current = { state, select, value, reads };
    return value;
  };
  return useSyncExternalStore(subscribe, snapshot);
}

// A value worked out from the state, kept while its inputs (by identity) stay the same.
export function memoSelector(inputs, compute) {
  let last = null;
  return (state) => {
    const args = inputs(state);
    if (last && args.length === last.args.length && args.every((a, i) => Object.is(a, last.args[i]))) return last.value;
    last = { args, value: compute(...args) };
    return last.value;
  };
}
