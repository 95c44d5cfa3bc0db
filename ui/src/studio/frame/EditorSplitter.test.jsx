import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import EditorSplitter from './EditorSplitter.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: the heights an 800 × 600 window gives are set on the elements, and the size
// observers are called by the test. A split stored at 1280 × 800 leaves the editor pane 126 of 452 px; what it
// shows reaches 161 px further, so the pane is held at 287 px.
let observers;
class FakeResizeObserver {
  constructor(callback) {
    this.callback = callback;
    observers.push(this);
  }
  observe() {}
  disconnect() {}
}

const heights = new Map();
function setHeight(el, height) {
  heights.set(el, height);
  Object.defineProperty(el, 'offsetHeight', { configurable: true, get: () => heights.get(el) });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => heights.get(el) });
}

describe('EditorSplitter', () => {
  let container;
  let root;
  let rect;

  beforeEach(() => {
    observers = [];
    vi.stubGlobal('ResizeObserver', FakeResizeObserver);
    // A key on the bar starts the splitter's repeating resize, which jsdom's missing layout must never reach.
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function box() {
      const height = heights.get(this) ?? 0;
      return { top: 0, left: 0, width: 400, height, right: 400, bottom: height, x: 0, y: 0 };
    });
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    rect.mockRestore();
    vi.clearAllTimers();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    heights.clear();
  });

  function mount(falSplit) {
    act(() => root.render(
      <EditorSplitter
        editor={<textarea id="prompt-main" style={{ minHeight: '70px' }} />}
        falSplit={falSplit}
        falInputs={<p>inputs</p>}
        response={<p>resp</p>}
      />,
    ));
    const splitter = container.querySelector('.p-splitter-vertical');
    const [top, bottom] = splitter.querySelectorAll(':scope > .p-splitter-panel');
    setHeight(splitter, 452);
    setHeight(top, 126);
    setHeight(bottom, 322);
    setHeight(splitter.querySelector(':scope > .p-splitter-gutter'), 4);
    setHeight(container.querySelector('#prompt-main'), 70);
    Object.defineProperty(top, 'scrollHeight', { configurable: true, value: 126 + 161 });
    act(() => observers.forEach((o) => o.callback([])));
    return { splitter, top, bottom };
  }

  const fire = (el, type, init) => act(() => {
    el.dispatchEvent(type === 'keydown'
      ? new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init })
      : new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
  });

  // What lets go of the held heights: the user's own move of this splitter's bar, and nothing else.
  test.each([
    ['a press on the bar', (s) => s.querySelector(':scope > .p-splitter-gutter'), 'mousedown', {}, true],
    ['a press on its handle', (s) => s.querySelector(':scope > .p-splitter-gutter > *'), 'mousedown', {}, true],
    ['an arrow key on its handle', (s) => s.querySelector(':scope > .p-splitter-gutter > *'), 'keydown', { code: 'ArrowUp' }, true],
    ['Tab passing over its handle', (s) => s.querySelector(':scope > .p-splitter-gutter > *'), 'keydown', { code: 'Tab' }, false],
    ['a right-button press on the bar', (s) => s.querySelector(':scope > .p-splitter-gutter'), 'mousedown', { button: 2 }, false],
    ['a press on the fal.ai split\'s bar', (s) => s.querySelector('.p-splitter-horizontal > .p-splitter-gutter'), 'mousedown', {}, false],
    ['a press in the editor', (s) => s.querySelector('#prompt-main'), 'mousedown', {}, false],
  ])('%s', (_, target, type, init, released) => {
    const { splitter, top, bottom } = mount(true);
    expect([top.style.minHeight, bottom.style.minHeight]).toEqual(['287px', '84px']);
    setHeight(top, 287);
    fire(target(splitter), type, init);
    if (released) {
      expect([top.style.minHeight, bottom.style.minHeight]).toEqual(['', '']);
      // The pane keeps the height it showed: 287 of 452 px.
      const share = Number(/^calc\(([\d.]+)% - 4px\)$/.exec(top.style.flexBasis)?.[1]);
      expect(share).toBeCloseTo((100 * 287) / 452, 3);
    } else {
      expect([top.style.minHeight, bottom.style.minHeight]).toEqual(['287px', '84px']);
    }
    // No release follows: jsdom lays nothing out, so the sizes a finished resize stores would be NaN.
  });

  test('a split mounted again is held again', () => {
    const first = mount(false);
    fire(first.splitter.querySelector(':scope > .p-splitter-gutter > *'), 'keydown', { code: 'ArrowDown' });
    expect(first.top.style.minHeight).toBe('');
    act(() => root.unmount());
    root = createRoot(container);
    expect(mount(false).top.style.minHeight).toBe('287px');
  });

  // jsdom measures nothing, so the splitter's own sizes come out NaN: only the end at the limit is a number.
  test.each([
    ['the editor bar dragged past the top', ':scope > .p-splitter-gutter', { clientY: 10, clientX: 0 }, 'promptstudio-vsplit', [28, 72]],
    ['the editor bar dragged past the bottom', ':scope > .p-splitter-gutter', { clientY: 450, clientX: 0 }, 'promptstudio-vsplit', [82, 18]],
    ['the fal.ai bar dragged past the left', '.p-splitter-horizontal > .p-splitter-gutter', { clientY: 0, clientX: 5 }, 'promptstudio-prompt-fal-hsplit', [40, 60]],
  ])('a drag that ends past a limit ends at it: %s', (_, gutter, at, key, expected) => {
    localStorage.clear();
    const { splitter } = mount(true);
    setHeight(splitter.querySelector('.p-splitter-horizontal'), 452);
    fire(splitter.querySelector(gutter), 'mousedown', at);
    act(() => document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, ...at })));
    expect(JSON.parse(localStorage.getItem(key))).toEqual(expected);
  });
});
