// Runs `fn` after the next frame has been drawn, in a task of its own; returns the cancel function. Work the
// first frame does not need (fetching the deferred chunk) waits for it this way.
export function afterNextFrame(fn) {
  let timer = null;
  const frame = typeof requestAnimationFrame === 'function'
    ? requestAnimationFrame(() => { timer = setTimeout(fn, 0); })
    : null;
  if (frame === null) timer = setTimeout(fn, 0);
  return () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
  };
}
