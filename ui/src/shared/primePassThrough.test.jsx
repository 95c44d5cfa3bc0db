import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { PrimeReactProvider } from 'primereact/api';
import { Dropdown } from 'primereact/dropdown';
import { afterEach, expect, test } from 'vitest';
import { PRIME_PASS_THROUGH } from './primePassThrough.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

let root;
let container;
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

// What assistive technology meets of a dropdown: its labelled input, not the library's repeats of it.
test('a dropdown shows assistive technology its labelled input only', () => {
  container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  act(() => root.render(
    <PrimeReactProvider value={{ pt: PRIME_PASS_THROUGH }}>
      <label htmlFor="kind">Kind</label>
      <Dropdown inputId="kind" value="a" options={[{ label: 'A', value: 'a' }]} onChange={() => {}} />
    </PrimeReactProvider>,
  ));
  const box = container.querySelector('.p-dropdown');
  expect(box.querySelector('select').getAttribute('aria-hidden')).toBe('true');
  expect(box.querySelector('[role="button"]').getAttribute('aria-hidden')).toBe('true');
  const input = box.querySelector('input#kind');
  expect(input.closest('[aria-hidden="true"]')).toBe(null);
  expect(input.tabIndex).toBe(0);
});
