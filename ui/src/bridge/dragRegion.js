import { DRAG_REGION_ATTRIBUTE, currentWindow } from './index.js';

// What counts as a control inside a drag region: a press there belongs to the control, never to a window move
// (a move grabs the pointer, and the control's click would be lost).
const CONTROLS = [
  'button', 'a[href]', 'input', 'select', 'textarea', 'label', 'summary', '[contenteditable=""]',
  '[contenteditable="true"]', '[role="button"]', '[role="tab"]', '[role="link"]', '[role="checkbox"]',
  '[role="radio"]', '[role="switch"]', '[role="menuitem"]', '[role="option"]',
].join(', ');

// What a pointer press inside a drag region should do: 'drag' or null.
// A press on the marked element itself is the shell's: it starts the drag there and tells a double click
// (toggle maximise) from a press, so asking for a second drag would only race it. A press on a control, or
// on anything inside one, up to the region (the event's currentTarget), is left to the control.
export function dragRegionAction(event, attribute = DRAG_REGION_ATTRIBUTE) {
  if (!event || event.button !== 0) return null;
  const target = event.target;
  if (target && typeof target.hasAttribute === 'function' && target.hasAttribute(attribute)) return null;
  const region = event.currentTarget ?? null;
  let node = target && target.nodeType === 1 ? target : target?.parentElement ?? null;
  for (; node && node !== region; node = node.parentElement) {
    if (node.hasAttribute(attribute)) break;
    if (node.matches(CONTROLS)) return null;
  }
  return 'drag';
}

export function handleDragRegionPointerDown(event) {
  if (dragRegionAction(event) === 'drag') currentWindow.startDragging().catch(() => {});
}

// Spread onto an element to make it a window-drag region (the CSS app region comes from its class). Controls
// inside it stay outside the drag: their class marks them "no-drag" and the handler leaves their presses alone.
export const dragRegionProps = Object.freeze({
  [DRAG_REGION_ATTRIBUTE]: '',
  onPointerDown: handleDragRegionPointerDown,
});
