import { act, createElement, forwardRef } from 'react';
import { expect, test, vi } from 'vitest';
import StudioDropdown from './StudioDropdown.jsx';
import { testRoot } from './testRoot.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The library's drop-down, counting its renders.
const renders = vi.hoisted(() => ({ count: 0 }));
vi.mock('primereact/dropdown', async (importOriginal) => {
  const library = await importOriginal();
  const Counted = forwardRef((props, ref) => {
    renders.count += 1;
    return createElement(library.Dropdown, { ...props, ref });
  });
  return { ...library, Dropdown: Counted };
});

const page = testRoot();

// A form that makes its options and its handler anew in each render, as a dialog does for each key.
function Form({ text, value, labels, onPick }) {
  return (
    <>
      <input aria-label="Text" value={text} readOnly />
      <StudioDropdown inputId="dd" value={value} options={labels.map((label, i) => ({ label, value: i }))}
        onChange={(e) => onPick(text, e.value)} />
    </>
  );
}

test('a drop-down renders again only for what it shows, and calls the handler of its latest props', () => {
  const onPick = vi.fn();
  const show = (props) => act(() => page.root.render(<Form text="" value={0} labels={['A', 'B']} onPick={onPick} {...props} />));
  const label = () => page.container.querySelector('.p-dropdown-label').textContent;
  show({ text: 'k' });
  const first = renders.count;

  // Keys in the form's field: the same options, made anew, and a new handler.
  for (const text of ['ke', 'ket', 'kett']) show({ text });
  expect(renders.count).toBe(first);

  // The handler it calls is the one of the latest render, though the library was not given it.
  act(() => page.container.querySelector('.p-dropdown').click());
  act(() => [...document.querySelectorAll('li[role="option"]')].find((li) => li.textContent === 'B').click());
  expect(onPick).toHaveBeenCalledWith('kett', 1);

  // A new value, or options that hold something new, render it again.
  const before = renders.count;
  show({ text: 'kett', value: 1 });
  expect(label()).toBe('B');
  show({ text: 'kett', value: 1, labels: ['A', 'Bee'] });
  expect(label()).toBe('Bee');
  expect(renders.count).toBeGreaterThanOrEqual(before + 2);
});
