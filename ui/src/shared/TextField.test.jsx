import { act, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { TextField } from './TextField.jsx';
import styles from './TextField.module.css';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

function type(field, text) {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

// A text area laid out as a browser would: one line of 20 px per line of its text, 8 px of padding, 1 px
// borders, and a height only where its style gives one (else its rows). Each write of its height is noted.
function laidOut(area) {
  const writes = [];
  const ownHeight = () => parseFloat(area.style.height) || area.rows * 20 + 8 + 2;
  const content = () => area.value.split('\n').length * 20 + 8;
  Object.defineProperties(area, {
    offsetParent: { get: () => document.body },
    offsetHeight: { get: ownHeight },
    clientHeight: { get: () => ownHeight() - 2 },
    scrollHeight: { get: () => Math.max(content(), ownHeight() - 2) },
  });
  const style = area.style;
  const set = Object.getOwnPropertyDescriptor(CSSStyleDeclaration.prototype, 'height')?.set;
  let height = '';
  Object.defineProperty(style, 'height', {
    get: () => height,
    set: (v) => {
      writes.push(v);
      height = v;
      set?.call(style, v);
    },
  });
  return writes;
}

describe('TextField', () => {
  let container;
  let root;
  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  test.each([
    ['a one-line field', {}, 'input', styles.field],
    ['a plain input', { bare: true }, 'input', styles.field],
    ['a text area', { multiline: true }, 'textarea', styles.area],
  ])('%s lays out alone and keeps its own classes', (_, props, tag, contained) => {
    act(() => root.render(<TextField {...props} className="own" value="" onText={() => {}} />));
    const field = container.querySelector(tag);
    expect(field.classList.contains(contained)).toBe(true);
    expect(field.classList.contains('own')).toBe(true);
  });

  test('hands each text to onText, and an onChange as it is', () => {
    const texts = [];
    const events = [];
    act(() => root.render(<>
      <TextField id="a" value="" onText={(t) => texts.push(t)} />
      <TextField id="b" value="" onChange={(e) => events.push(e.target.value)} />
    </>));
    act(() => type(container.querySelector('#a'), 'kettle'));
    act(() => type(container.querySelector('#b'), 'tea'));
    expect(texts).toEqual(['kettle']);
    expect(events).toEqual(['tea']);
  });

  // Collapsing an area to measure it lays out the studio around it: typing never does, only a shorter text.
  test('an auto-resized area grows as lines are typed and collapses only for a shorter text', () => {
    function Area() {
      const [text, setText] = useState('');
      return <TextField multiline autoResize rows={2} style={{ boxSizing: 'border-box' }} value={text} onText={setText} />;
    }
    act(() => root.render(<Area />));
    const area = container.querySelector('textarea');
    const writes = laidOut(area);
    const steps = [
      ['one line', 'a', []],
      ['a second line', 'a\nb', []],
      ['a third line grows it', 'a\nb\nc', ['70px']],
      ['more text on that line', 'a\nb\ncd', []],
      ['a fourth line grows it again', 'a\nb\ncd\ne', ['90px']],
      ['a deleted line collapses it to measure', 'a\nb\ncd', ['', '70px']],
    ];
    for (const [what, text, expected] of steps) {
      writes.length = 0;
      act(() => type(area, text));
      expect(writes, what).toEqual(expected);
    }
    expect(area.classList.contains(styles.grows)).toBe(true);
  });
});
