import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import VariantModelMatrix from './VariantModelMatrix.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const variants = [{ id: 'v1', label: 'v1', text: 'one' }, { id: 'v2', label: 'v2', text: 'two' }];
const keys = ['p::a', 'p::b'];
const running = (variantId, key) => ({ key, variantId, status: 'running' });
const done = (variantId, key, outputText) => ({ key, variantId, status: 'completed', outputText, latencyMs: 5 });

describe('VariantModelMatrix', () => {
  let container;
  let root;
  const cell = (v, k) => container.querySelector(`td[data-variant-id="${v}"][data-model-key="${k}"]`);
  const colLabels = () => [...container.querySelectorAll('thead th')].slice(1).map((th) => th.firstChild);
  const render = (jobs) => act(() => root.render(
    <VariantModelMatrix variants={variants} modelKeys={keys} jobs={jobs} modelLabel={(k) => k}
      onExpandCell={() => {}} onCopyCell={() => {}} />,
  ));

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
    document.head.querySelectorAll('style[data-test]').forEach((s) => s.remove());
  });

  test('an answer changes its own cell and no other', () => {
    const jobs = [running('v1', 'p::a'), running('v1', 'p::b'), running('v2', 'p::a'), running('v2', 'p::b')];
    render(jobs);
    const touched = new Set();
    const note = (records) => {
      for (const r of records) {
        const node = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
        touched.add(node.closest('td, th, table'));
      }
    };
    const observer = new MutationObserver(note);
    observer.observe(container, { subtree: true, childList: true, attributes: true, characterData: true });
    const next = [...jobs];
    next[2] = done('v2', 'p::a', 'hello');
    render(next);
    note(observer.takeRecords());
    observer.disconnect();
    expect([...touched]).toEqual([cell('v2', 'p::a')]);
    expect(cell('v2', 'p::a').dataset.status).toBe('done');
    expect(cell('v1', 'p::a').dataset.status).toBe('running');
  });

  test('without a way to measure text the table sizes its columns by itself', () => {
    render([done('v1', 'p::a', 'x'.repeat(40))]);
    expect(colLabels().map((label) => label.style.minWidth)).toEqual(['', '']);
  });

  // Text measured at 4 px a character, cells' text bounds of 32 to 120 px.
  test('with text measured apart from the page, each column is as wide as its widest line within the bounds', () => {
    vi.stubGlobal('OffscreenCanvas', class {
      getContext() {
        return { font: '', measureText: (line) => ({ width: line.length * 4 }) };
      }
    });
    const style = document.createElement('style');
    style.dataset.test = '';
    style.textContent = '[data-cell-body] { min-width: 32px; max-width: 120px; }';
    document.head.appendChild(style);
    const jobs = [done('v1', 'p::a', 'short\nthe longest line'), running('v1', 'p::b'), done('v2', 'p::a', 'x')];
    // A grid without columns yet measures once its first cells are drawn.
    act(() => root.render(
      <VariantModelMatrix variants={variants} modelKeys={[]} jobs={[]} modelLabel={(k) => k}
        onExpandCell={() => {}} onCopyCell={() => {}} />,
    ));
    render(jobs);
    expect(colLabels().map((label) => label.style.minWidth)).toEqual(['64px', '36px']);
    render([...jobs, done('v2', 'p::b', 'y'.repeat(200))]);
    expect(colLabels().map((label) => label.style.minWidth)).toEqual(['64px', '120px']);
  });
  // jsdom lays nothing out: the header row's and header column's sizes are set by hand, and the observer is
  // called as the webview would call it when they change.
  test.each([
    ['one line of model names', { head: 31.5, corner: 170 }, ['31.5px', '170px']],
    ['a taller header, a wider row head', { head: 48, corner: 220 }, ['48px', '220px']],
  ])('what the grid scrolls into view stays clear of its sticky headers: %s', (_, size, expected) => {
    const observers = [];
    vi.stubGlobal('ResizeObserver', class {
      constructor(callback) { this.callback = callback; observers.push(this); }
      observe() {}
      disconnect() {}
    });
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function box() {
      if (this.tagName === 'THEAD') return { height: size.head, width: 600 };
      if (this.tagName === 'TH' && this.parentElement.parentElement.tagName === 'THEAD' && !this.previousElementSibling) {
        return { height: size.head, width: size.corner };
      }
      return { height: 0, width: 0 };
    });
    try {
      render([done('v1', 'p::a', 'x')]);
      act(() => observers.forEach((o) => o.callback([])));
      const scroller = container.querySelector('[data-testid="variant-model-matrix"]').parentElement;
      expect([scroller.style.scrollPaddingTop, scroller.style.scrollPaddingLeft]).toEqual(expected);
    } finally {
      rect.mockRestore();
    }
  });
});
