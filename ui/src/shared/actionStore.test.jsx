import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, test } from 'vitest';
import { StudioStoreContext, assign, createActionStore, useStudio } from './actionStore.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const handlers = {
  nameTyped: (s, name) => assign(s, { form: { ...s.form, name } }),
  promptTyped: (s, prompt) => assign(s, { prompt }),
  bothSet: (s, { name, prompt }) => assign(s, { form: { ...s.form, name }, prompt }),
};
const initial = () => ({ form: { name: '', kind: 'a' }, prompt: '', list: [1, 2] });

let root = null;
let host = null;
afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  root = null;
});

// Readers of the store, each counting how often its selector runs and how often it renders.
function mount(store, selectors) {
  const counts = Object.fromEntries(Object.keys(selectors).map((k) => [k, { selects: 0, renders: 0 }]));
  const readers = Object.entries(selectors).map(([name, select]) => function Reader() {
    const value = useStudio((s) => {
      counts[name].selects += 1;
      return select(s);
    });
    counts[name].renders += 1;
    return createElement('span', { 'data-reader': name }, String(value));
  });
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() => root.render(createElement(StudioStoreContext.Provider, { value: store },
    readers.map((R, i) => createElement(R, { key: i })))));
  const reset = () => Object.values(counts).forEach((c) => { c.selects = 0; c.renders = 0; });
  reset();
  return { counts, reset, text: (name) => host.querySelector(`[data-reader="${name}"]`).textContent };
}

describe('useStudio', () => {
  const selectors = {
    name: (s) => s.form.name,
    kind: (s) => s.form.kind,
    prompt: (s) => s.prompt,
    listLength: (s) => s.list.length,
    spread: (s) => Object.keys({ ...s }).length,
    has: (s) => ('prompt' in s ? 'yes' : 'no'),
  };

  test.each([
    // action, readers whose selectors run, readers that render
    ['nameTyped', 'x', ['name', 'kind', 'spread'], ['name']],
    ['promptTyped', 'p', ['prompt', 'spread', 'has'], ['prompt']],
    ['bothSet', { name: 'n', prompt: 'q' }, ['name', 'kind', 'prompt', 'spread', 'has'], ['name', 'prompt']],
  ])('%s wakes only the readers of the fields it changed', (action, payload, selected, rendered) => {
    const store = createActionStore(handlers, initial());
    const { counts } = mount(store, selectors);
    act(() => store.actions[action](payload));
    expect(Object.keys(counts).filter((k) => counts[k].selects > 0).sort()).toEqual([...selected].sort());
    expect(Object.keys(counts).filter((k) => counts[k].renders > 0).sort()).toEqual([...rendered].sort());
  });

  test('a reader whose selector reads another field after a change is woken by that field from then on', () => {
    const store = createActionStore(handlers, { ...initial(), prompt: '' });
    // Reads the name only while the prompt is not empty.
    const { counts, text } = mount(store, { guarded: (s) => (s.prompt ? s.form.name : '-') });
    act(() => store.actions.nameTyped('early'));
    expect(counts.guarded.selects).toBe(0);
    expect(text('guarded')).toBe('-');
    act(() => store.actions.promptTyped('on'));
    expect(text('guarded')).toBe('early');
    act(() => store.actions.nameTyped('late'));
    expect(text('guarded')).toBe('late');
  });
});

describe('createActionStore subscribe', () => {
  test('a subscriber with fields is told of changes to them only; one without, of every change', () => {
    const store = createActionStore(handlers, initial());
    const told = { prompt: 0, every: 0 };
    store.subscribe(() => { told.prompt += 1; }, ['prompt']);
    const stop = store.subscribe(() => { told.every += 1; });
    store.actions.nameTyped('a');
    store.actions.promptTyped('b');
    store.actions.promptTyped('b');
    expect(told).toEqual({ prompt: 1, every: 2 });
    stop();
    store.actions.promptTyped('c');
    expect(told).toEqual({ prompt: 2, every: 2 });
  });
});
