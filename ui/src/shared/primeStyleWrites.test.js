import { describe, expect, test } from 'vitest';
import { skipUnchangedPrimeStyleWrites } from './primeStyleWrites.js';

skipUnchangedPrimeStyleWrites();
skipUnchangedPrimeStyleWrites(); // a second install changes nothing

// A write that reaches the element replaces its text node; a skipped one leaves the same node in place.
function styleElement({ marked, text }) {
  const el = document.createElement('style');
  if (marked) el.setAttribute('data-primereact-style-id', 'dropdown');
  document.head.appendChild(el);
  el.textContent = text;
  return el;
}

describe('PrimeReact style writes', () => {
  const cases = [
    { name: 'the same text again on a PrimeReact style is skipped', marked: true, text: '.a{x:1}', write: '.a{x:1}', kept: true },
    { name: 'a new text on a PrimeReact style is written', marked: true, text: '.a{x:1}', write: '.a{x:2}', kept: false },
    { name: 'an absent text on an empty PrimeReact style is skipped', marked: true, text: '', write: undefined, kept: true },
    { name: 'any other style element is written as before', marked: false, text: '.a{x:1}', write: '.a{x:1}', kept: false },
  ];

  test.each(cases)('$name', ({ marked, text, write, kept }) => {
    const el = styleElement({ marked, text });
    const before = el.firstChild;
    el.textContent = write;
    expect(el.textContent).toBe(write ?? '');
    if (text !== '') expect(el.firstChild === before).toBe(kept);
    el.remove();
  });

  test('other nodes keep the ordinary textContent', () => {
    const div = document.createElement('div');
    div.setAttribute('data-primereact-style-id', 'dropdown');
    div.textContent = 'x';
    const before = div.firstChild;
    div.textContent = 'x';
    expect(div.firstChild).not.toBe(before);
  });
});
