// A store whose every change is named. `createActionStore(handlers, initial)` gives `store.actions.<name>(payload)`
// for each handler `(state, payload) => next state`; a handler that returns the state it got changes nothing and
// tells no one. Components subscribe to the slice they show (useStudio), so a change re-renders only the
// components whose slice it changed.
import { createContext, useContext, useSyncExternalStore } from 'react';

export function actionReducer(handlers) {
  return (state, action) => {
    const handler = Object.hasOwn(handlers, action.type) ? handlers[action.type] : null;
    // A name no handler has is a slip of the caller's, not an input.
    if (!handler) throw new Error(`No studio action "${action.type}"`);
    return handler(state, action.payload);
  };
}

export function createActionStore(handlers, initial) {
  const reducer = actionReducer(handlers);
  let state = initial;
  const listeners = new Set();
  const dispatch = (action) => {
    const next = reducer(state, action);
    if (next === state) return;
    state = next;
    for (const listener of [...listeners]) listener();
  };
  const actions = Object.fromEntries(Object.keys(handlers).map((type) => [type, (payload) => dispatch({ type, payload })]));
  return {
    getState: () => state,
    dispatch,
    actions,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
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

// A slice of the studio state; the component re-renders only when the slice changes (by identity).
export function useStudio(select) {
  const store = useContext(StudioStoreContext);
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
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
