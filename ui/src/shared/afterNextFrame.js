// The page's one frame scheduler: every wait for a frame goes through these two.

// Runs `fn` once, in a task of its own after the next frame has been drawn; returns the cancel function. Work a
// frame should not wait for (fetching the deferred chunk, what follows the last cells of a run) goes this way.
// Where frames do not come (a hidden window), `fn` runs all the same, a little later.
const NO_FRAME_MS = 200;

export function afterNextFrame(fn) {
  let pending = true;
  let task = null;
  const frame = typeof requestAnimationFrame === 'function'
    ? requestAnimationFrame(() => { task = setTimeout(run, 0); })
    : null;
  const fallback = setTimeout(run, frame === null ? 0 : NO_FRAME_MS);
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

// Runs `fn` once in the next frame's callback, before that frame is drawn, so what it changes is in that frame
// (a burst of changes then costs one render); where frames do not come, after `fallbackMs`. Returns the cancel
// function.
export function atNextFrame(fn, fallbackMs = NO_FRAME_MS) {
  let pending = true;
  const frame = typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : null;
  const fallback = setTimeout(run, fallbackMs);
  function cancel() {
    pending = false;
    if (frame !== null) cancelAnimationFrame(frame);
    clearTimeout(fallback);
  }
  function run() {
    if (!pending) return;
    cancel();
    fn();
  }
  return cancel;
}
