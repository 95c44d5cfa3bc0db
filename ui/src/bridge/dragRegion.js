import { DRAG_REGION_ATTRIBUTE, currentWindow } from './index.js';

// What a pointer press inside a drag region should do: 'drag' or null.
// A press on the marked element itself is the shell's: it starts the drag there and tells a double click
// (toggle maximise) from a press, so asking for a second drag would only race it.
export function dragRegionAction(event, attribute = DRAG_REGION_ATTRIBUTE) {
  if (!event || event.button !== 0) return null;
  const target = event.target;
  if (target && typeof target.hasAttribute === 'function' && target.hasAttribute(attribute)) return null;
  return 'drag';
}

export function handleDragRegionPointerDown(event) {
  if (dragRegionAction(event) === 'drag') currentWindow.startDragging().catch(() => {});
}

// Spread onto an element to make it a window-drag region (the CSS app region comes from its class).
export const dragRegionProps = Object.freeze({
  [DRAG_REGION_ATTRIBUTE]: '',
  onPointerDown: handleDragRegionPointerDown,
});
