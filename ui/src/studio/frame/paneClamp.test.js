import { describe, expect, test } from 'vitest';
import { dragEndShares, editorPaneMinHeight } from './paneClamp.js';

// An 800 × 600 window's splitter is about 450 px high; the response pane keeps 110 px, the gutter is 4 px.
const small = { splitterHeight: 450, gutter: 4, responseMin: 110, fieldMin: 70 };

describe('editorPaneMinHeight', () => {
  test.each([
    // A split from a tall window: a 126 px pane whose field has shrunk to its minimum and whose content runs
    // 140 px past the pane needs 266 px.
    ['stored share too small', { ...small, paneHeight: 126, overflow: 140, fieldHeight: 70 }, 266],
    // The same content in a pane that already fits it: the field's extra height is not needed.
    ['pane larger than its content', { ...small, paneHeight: 300, overflow: 0, fieldHeight: 104 }, 266],
    // The answer does not move when the pane takes it (no feedback between measuring and holding).
    ['pane held at its minimum', { ...small, paneHeight: 266, overflow: 0, fieldHeight: 70 }, 266],
    // A second row of chips makes the content taller.
    ['taller content', { ...small, paneHeight: 266, overflow: 30, fieldHeight: 70 }, 296],
    // Never so tall that the response pane loses its minimum: 450 - 4 - 110.
    ['content taller than the room', { ...small, paneHeight: 200, overflow: 400, fieldHeight: 70 }, 336],
    ['a window too short for both', { ...small, splitterHeight: 100, paneHeight: 60, overflow: 200, fieldHeight: 70 }, 0],
    ['fractions round up', { ...small, paneHeight: 200.2, overflow: 0, fieldHeight: 70 }, 201],
    ['nothing measured yet', { ...small, paneHeight: Number.NaN, fieldHeight: 70 }, 0],
    ['no splitter height', { ...small, splitterHeight: 0, paneHeight: 0, fieldHeight: 0 }, 0],
  ])('%s', (_, input, expected) => {
    expect(editorPaneMinHeight(input)).toBe(expected);
  });
});

describe('dragEndShares', () => {
  // A 452 px splitter from y = 120, limits 28 % and 18 %.
  const at = (pointer, sizes) => dragEndShares({ pointer, start: 120, length: 452, sizes, mins: [28, 18] });
  test.each([
    ['dragged past the upper limit, stopped short of it', 120 + 20, [35.9, 64.1], [28, 72]],
    ['dragged past the lower limit, stopped short of it', 120 + 440, [76, 24], [82, 18]],
    ['dragged to a share inside the limits', 120 + 226, [50, 50], null],
    ['already at the limit', 120, [28, 72], null],
    ['no pointer (a key ended the resize)', Number.NaN, [40, 60], null],
  ])('%s', (_, pointer, sizes, expected) => {
    expect(at(pointer, sizes)).toEqual(expected);
  });
});
