import { describe, expect, it } from 'vitest';
import {
  addButtonFor, addVariantOp, currentVariants, deleteVariantOp, nextVariantId, renameVariantOp, switchVariantOp,
  variantStatus,
} from './variants.js';

const v = (id, text = '', label = id) => ({ id, label, text });

describe('nextVariantId', () => {
  it.each([
    [[], 'v1'], [[v('v1'), v('v3')], 'v2'], [[v('v2')], 'v1'], [[v('x'), v('v1')], 'v2'],
  ])('%j gives %s', (list, id) => expect(nextVariantId(list)).toBe(id));
  it('falls back to the clock when all 9999 ids are taken', () => {
    const list = Array.from({ length: 9999 }, (_, i) => v(`v${i + 1}`));
    expect(nextVariantId(list, () => 1234)).toBe('v1234');
  });
});

describe('variant operations', () => {
  const state = { variants: [v('v1', 'stored one'), v('v2', 'two')], activeId: 'v1', prompt: 'live one' };

  it('currentVariants puts the editor text into the active record', () => {
    expect(currentVariants(state.variants, 'v1', 'live one')[0].text).toBe('live one');
  });
  it('duplicating copies the live text and activates the new variant', () => {
    expect(addVariantOp(state, true)).toEqual({
      variants: [v('v1', 'live one'), v('v2', 'two'), v('v3', 'live one')], activeId: 'v3', prompt: 'live one',
    });
  });
  it('adding blank starts empty', () => {
    expect(addVariantOp(state, false).prompt).toBe('');
  });
  it('switching stores the live text and shows the target', () => {
    expect(switchVariantOp(state, 'v2')).toEqual({
      variants: [v('v1', 'live one'), v('v2', 'two')], activeId: 'v2', prompt: 'two',
    });
    expect(switchVariantOp(state, 'v1')).toBeNull();
    expect(switchVariantOp(state, 'nope')).toBeNull();
  });
  it('deleting the active first variant activates the new first one', () => {
    expect(deleteVariantOp(state, 'v1')).toEqual({ variants: [v('v2', 'two')], activeId: 'v2', prompt: 'two' });
  });
  it('deleting another keeps the active one and its live text', () => {
    expect(deleteVariantOp(state, 'v2')).toEqual({ variants: [v('v1', 'live one')], activeId: 'v1', prompt: 'live one' });
  });
  it('never deletes the only variant', () => {
    expect(deleteVariantOp({ variants: [v('v1')], activeId: 'v1', prompt: '' }, 'v1')).toBeNull();
  });
  it('rename trims and ignores blanks', () => {
    expect(renameVariantOp(state, 'v2', '  Short  ').variants[1].label).toBe('Short');
    expect(renameVariantOp(state, 'v2', '   ')).toBeNull();
  });
});

describe('variantStatus', () => {
  const job = (status, variantId = 'v1') => ({ status, variantId });
  it.each([
    [[], 'idle'],
    [[job('completed', 'v2')], 'idle'],
    [[job('running'), job('failed')], 'pending'],
    [[job('failed'), job('failed')], 'failed'],
    [[job('failed'), job('completed')], 'done'],
    [[job('completed')], 'done'],
  ])('%j gives %s', (jobs, status) => expect(variantStatus('v1', jobs)).toBe(status));
});

describe('addButtonFor', () => {
  it.each([
    [1, true, '+ Add variant', false], [1, false, '+ Add variant', true],
    [2, true, '+ Blank variant', false], [3, false, '+ Duplicate', true],
  ])('%i variants, blank %s: %s', (count, blank, text, duplicate) => {
    const b = addButtonFor(count, blank);
    expect([b.text, b.duplicate]).toEqual([text, duplicate]);
  });
});
