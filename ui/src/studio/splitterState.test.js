import { beforeEach, describe, expect, test } from 'vitest';
import { EDITOR_SPLIT_KEY, dropInvalidSplitterState, isValidSplitterSizes } from './splitterState.js';

describe('stored splitter sizes', () => {
  beforeEach(() => localStorage.clear());

  test.each([
    ['[58,42]', true],
    ['[61.25,37.9]', true],
    ['[100,1]', false],
    ['[50]', false],
    ['[50,30,20]', false],
    ['["58","42"]', false],
    ['[0,100]', false],
    ['[-5,105]', false],
    ['{"a":1}', false],
    ['not json', false],
    ['', false],
  ])('%s valid: %s', (text, valid) => {
    expect(isValidSplitterSizes(text)).toBe(valid);
  });

  test('a bad value is removed, a good one and an absent one are left alone', () => {
    localStorage.setItem(EDITOR_SPLIT_KEY, 'garbage');
    dropInvalidSplitterState(EDITOR_SPLIT_KEY);
    expect(localStorage.getItem(EDITOR_SPLIT_KEY)).toBe(null);

    dropInvalidSplitterState(EDITOR_SPLIT_KEY);
    expect(localStorage.getItem(EDITOR_SPLIT_KEY)).toBe(null);

    localStorage.setItem(EDITOR_SPLIT_KEY, '[70,29.4]');
    dropInvalidSplitterState(EDITOR_SPLIT_KEY);
    expect(localStorage.getItem(EDITOR_SPLIT_KEY)).toBe('[70,29.4]');
  });
});
