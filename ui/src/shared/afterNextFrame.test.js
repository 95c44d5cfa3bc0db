import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { afterNextFrame, atNextFrame } from './afterNextFrame.js';

// A frame source under the test's control: `drawFrame()` runs the callbacks asked for so far.
function frames() {
  let queued = new Map();
  let next = 1;
  vi.stubGlobal('requestAnimationFrame', (cb) => {
    queued.set(next, cb);
    return next++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id) => queued.delete(id));
  return {
    drawFrame() {
      const now = queued;
      queued = new Map();
      for (const cb of now.values()) cb(0);
    },
  };
}

describe('afterNextFrame', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  test.each([
    // [what happens, steps, calls expected]
    ['runs in a task after the frame, not in it', ['frame'], 0],
    ['runs once the frame and its task are past', ['frame', 'task'], 1],
    ['runs once only, the fallback after the frame changes nothing', ['frame', 'task', 'wait'], 1],
    ['runs without a frame where none comes (a hidden window)', ['wait'], 1],
    ['runs nothing once cancelled before the frame', ['cancel', 'frame', 'task', 'wait'], 0],
    ['runs nothing once cancelled between the frame and its task', ['frame', 'cancel', 'task', 'wait'], 0],
  ])('%s', (_, steps, expected) => {
    const source = frames();
    const fn = vi.fn();
    const cancel = afterNextFrame(fn);
    for (const step of steps) {
      if (step === 'frame') source.drawFrame();
      if (step === 'task') vi.advanceTimersByTime(0);
      if (step === 'wait') vi.advanceTimersByTime(1000);
      if (step === 'cancel') cancel();
    }
    expect(fn).toHaveBeenCalledTimes(expected);
  });

  test('runs soon where the page has no frames at all', () => {
    vi.stubGlobal('requestAnimationFrame', undefined);
    const fn = vi.fn();
    afterNextFrame(fn);
    vi.advanceTimersByTime(0);
    expect(fn).toHaveBeenCalledTimes(1);
  });
});

describe('atNextFrame', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  test.each([
    // [what happens, steps, calls expected]
    ['runs in the frame callback itself', ['frame'], 1],
    ['runs once only, the fallback after the frame changes nothing', ['frame', 'wait'], 1],
    ['waits for the frame until the fallback time is up', ['wait 99'], 0],
    ['runs after the fallback time where no frame comes', ['wait'], 1],
    ['runs nothing once cancelled', ['cancel', 'frame', 'wait'], 0],
  ])('%s', (_, steps, expected) => {
    const source = frames();
    const fn = vi.fn();
    const cancel = atNextFrame(fn, 100);
    for (const step of steps) {
      if (step === 'frame') source.drawFrame();
      if (step === 'wait 99') vi.advanceTimersByTime(99);
      if (step === 'wait') vi.advanceTimersByTime(100);
      if (step === 'cancel') cancel();
    }
    expect(fn).toHaveBeenCalledTimes(expected);
  });
});
