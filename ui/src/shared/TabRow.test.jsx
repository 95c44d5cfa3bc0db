import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import TabRow, { TabPanel } from './TabRow.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: the row's widths are set by hand and the size observer is called by the test.
let observers;
class FakeResizeObserver {
  constructor(callback) {
    this.callback = callback;
    observers.push(this);
  }
  observe() {}
  disconnect() {}
}

function setRow(content, { width, scrollWidth, scrollLeft }) {
  Object.defineProperty(content, 'offsetWidth', { configurable: true, value: width });
  Object.defineProperty(content, 'scrollWidth', { configurable: true, value: scrollWidth });
  content.scrollLeft = scrollLeft;
  // The library reads the row's padding and border off its computed style.
  content.style.padding = '0px';
  content.style.borderWidth = '0px';
}

describe('TabRow', () => {
  let container;
  let root;

  beforeEach(() => {
    observers = [];
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(
      <TabRow>
        {['Prompt', 'Values', 'Selection', 'Model params'].map((t) => <TabPanel key={t} header={t}>{t}</TabPanel>)}
      </TabRow>,
    ));
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    vi.unstubAllGlobals();
  });

  const buttons = () => ({
    back: !!container.querySelector('.p-tabview-nav-prev'),
    forward: !!container.querySelector('.p-tabview-nav-next'),
  });

  // A row that changes width without a render of the tab view (the window, a split) shows the buttons it needs.
  test.each([
    ['the tabs fit', { width: 400, scrollWidth: 400, scrollLeft: 0 }, { back: false, forward: false }],
    ['cut at the end', { width: 200, scrollWidth: 420, scrollLeft: 0 }, { back: false, forward: true }],
    ['cut at both ends', { width: 200, scrollWidth: 420, scrollLeft: 100 }, { back: true, forward: true }],
    ['scrolled to the end', { width: 200, scrollWidth: 420, scrollLeft: 220 }, { back: true, forward: false }],
  ])('%s', (_, row, expected) => {
    const content = container.querySelector('.p-tabview-nav-content');
    expect(observers.length).toBeGreaterThan(0);
    setRow(content, row);
    act(() => observers.forEach((o) => o.callback([])));
    expect(buttons()).toEqual(expected);
  });

  test('the scroll buttons are buttons with names, beside the row rather than in it', () => {
    const content = container.querySelector('.p-tabview-nav-content');
    setRow(content, { width: 200, scrollWidth: 420, scrollLeft: 100 });
    act(() => observers.forEach((o) => o.callback([])));
    for (const css of ['.p-tabview-nav-prev', '.p-tabview-nav-next']) {
      const button = container.querySelector(css);
      expect(button.tagName).toBe('BUTTON');
      expect(button.getAttribute('aria-label')).toBeTruthy();
      expect(button.parentElement).toBe(content.parentElement);
    }
  });
});
