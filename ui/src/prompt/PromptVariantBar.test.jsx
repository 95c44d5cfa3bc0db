import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import PromptVariantBar from './PromptVariantBar.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const variants = [{ id: 'v1', label: 'v1', text: 'a' }, { id: 'v2', label: 'Second', text: '' }];

describe('PromptVariantBar', () => {
  let container;
  let root;
  let props;

  beforeEach(() => {
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    props = {
      variants, activeVariantId: 'v1', variantStatus: { v1: 'done', v2: 'failed' }, isExecuting: false,
      onSelect: vi.fn(), onAdd: vi.fn(), onAddBlank: vi.fn(), onDelete: vi.fn(), onRename: vi.fn(),
    };
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const render = (extra = {}) => act(() => root.render(<PromptVariantBar {...props} {...extra} />));
  const chip = (id) => container.querySelector(`[data-variant-id="${id}"]`);
  const dblclick = (el) => el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));

  test('rename: Enter renames, Escape does not, and a click on the edited chip does not select it', () => {
    render();
    act(() => dblclick(chip('v2')));
    const input = chip('v2').querySelector('input');
    expect(document.activeElement).toBe(input);
    expect(chip('v2').querySelector('button')).toBeNull();
    act(() => chip('v2').click());
    expect(props.onSelect).not.toHaveBeenCalled();
    act(() => key(input, 'Escape'));
    expect(props.onRename).not.toHaveBeenCalled();
    expect(chip('v2').querySelector('input')).toBeNull();

    act(() => dblclick(chip('v2')));
    act(() => key(chip('v2').querySelector('input'), 'Enter'));
    expect(props.onRename).toHaveBeenCalledWith('v2', 'Second');
    expect(props.onRename).toHaveBeenCalledTimes(1);
  });

  test('delete does not select, and is disabled while a run is in flight', () => {
    render();
    act(() => chip('v2').querySelector('button').click());
    expect(props.onDelete).toHaveBeenCalledWith('v2');
    expect(props.onSelect).not.toHaveBeenCalled();
    render({ isExecuting: true });
    expect(chip('v2').querySelector('button').disabled).toBe(true);
    expect([...container.querySelectorAll('button')].pop().disabled).toBe(true);
  });

  // The × is a control of its own: the chip's keys never take its Enter or Space (the browser's click follows
  // from the key the × keeps), and the chip's label still selects from the keyboard.
  test.each([
    ['Enter on the ×', (id) => chip(id).querySelector('button'), 'Enter', false],
    ['Space on the ×', (id) => chip(id).querySelector('button'), ' ', false],
    ['Enter on the label', (id) => chip(id).querySelector('[role="button"]'), 'Enter', true],
    ['Space on the label', (id) => chip(id).querySelector('[role="button"]'), ' ', true],
  ])('%s', (_, target, name, selects) => {
    render();
    const el = target('v2');
    const event = new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true });
    act(() => el.dispatchEvent(event));
    expect(props.onSelect.mock.calls).toEqual(selects ? [['v2']] : []);
    expect(event.defaultPrevented).toBe(selects);
    expect(el.querySelector('button, [role="button"]')).toBeNull();
  });

  test('dots and the add button follow status and the active text', () => {
    render();
    expect(chip('v1').querySelector('[data-status]').style.background).toBe('rgb(22, 163, 74)');
    const add = [...container.querySelectorAll('button')].pop();
    expect(add.textContent).toBe('+ Duplicate');
    act(() => add.click());
    expect(props.onAdd).toHaveBeenCalled();
    render({ activeVariantId: 'v2' });
    expect([...container.querySelectorAll('button')].pop().textContent).toBe('+ Blank variant');
    render({ variants: [variants[1]], activeVariantId: 'v2' });
    expect(container.textContent).not.toContain('Prompt variants');
    expect(container.textContent).toBe('+ Add variant');
  });

  // The studio gives the editor text's blankness apart from the stored records, whose text may be older.
  test.each([
    ['a blank editor over a stored text', 'v1', true, '+ Blank variant', 'onAddBlank'],
    ['an editor text over a stored blank', 'v2', false, '+ Duplicate', 'onAdd'],
  ])('the add button follows %s', (_, activeVariantId, activeBlank, text, handler) => {
    render({ activeVariantId, activeBlank });
    const add = [...container.querySelectorAll('button')].pop();
    expect(add.textContent).toBe(text);
    act(() => add.click());
    expect(props[handler]).toHaveBeenCalled();
  });
});
