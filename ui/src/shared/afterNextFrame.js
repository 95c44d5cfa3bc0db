// The page's one frame scheduler: every wait for a frame goes through the two functions below.
const NO_FRAME_MS = 200;

// Runs `fn` once, at the next frame (in its callback, or in a task of its own after it with `afterFrame`) or
// when `fallbackMs` have gone by, whichever comes first; `fallbackMs` is used alone where the page has no
// frames at all. Returns the cancel function.
function onceAtFrame(fn, { afterFrame, fallbackMs, noFrameMs }) {
  let pending = true;
  let task = null;
  const frame = typeof requestAnimationFrame === 'function'
    ? requestAnimationFrame(afterFrame ? () => { task = setTimeout(run, 0); } : run)
    : null;
  const fallback = setTimeout(run, frame === null ? noFrameMs : fallbackMs);
  function cancel() {
    pending = false;
    if (frame !== null) cancelAnimationFrame(frame);
    clearTimeout(task);
    clearTimeout(fallback);
  }
  function run() {
    if (!pending) return;
    cancel();
    fn();
  }
  return cancel;
}

// Runs `fn` once, in a task of its own after the next frame has been drawn; returns the cancel function. Work a
// frame should not wait for (fetching the deferred chunk, what follows the last cells of a run) goes this way.
// Where frames do not come (a hidden window), `fn` runs all the same, a little later.
export function afterNextFrame(fn) {
  return onceAtFrame(fn, { afterFrame: true, fallbackMs: NO_FRAME_MS, noFrameMs: 0 });
}

// Runs `fn` once in the next frame's callback, before that frame is drawn, so what it changes is in that frame
// (a burst of changes then costs one render); where frames do not come, after `fallbackMs`. Returns the cancel
// function.
export function atNextFrame(fn, fallbackMs = NO_FRAME_MS) {
  return onceAtFrame(fn, { afterFrame: false, fallbackMs, noFrameMs: fallbackMs });
}
