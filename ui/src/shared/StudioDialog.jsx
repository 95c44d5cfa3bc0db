// The one dialog of the studio: every dialog of the page is this one, never the library's Dialog itself. It owns
// what the library leaves to each caller: a close that lands while the dialog is still opening, the first
// focus, Enter in a single-line field, Escape (the innermost open thing first) and Tab, which goes round every
// enabled control of the dialog.
import { Dialog } from 'primereact/dialog';
import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { isPlainEnter } from './formDialog.js';

// The library loses a hide that comes while it is still starting to show: the render that raises its mask
// turns its panel on whatever `visible` says by then, and the dialog stays drawn and modal with no close that
// reaches it. So a hide before the dialog's panel has started to show drops that Dialog for a fresh, hidden
// one; a later hide is the library's own (the panel leaves by its transition).
function useDialogInstance(visible) {
  const [track, setTrack] = useState({ visible, shown: false, instance: 0 });
  let current = track;
  if (visible !== track.visible) {
    current = { visible, shown: false, instance: visible || track.shown ? track.instance : track.instance + 1 };
    setTrack(current);
  }
  const onShow = useCallback(() => setTrack((t) => (t.visible ? { ...t, shown: true } : t)), []);
  return { key: current.instance, onShow };
}

// The open dialogs, innermost last: Escape, Enter and Tab go to the innermost one only.
const openDialogs = [];
const innermost = (entry) => openDialogs[openDialogs.length - 1] === entry;

const FOCUSABLE = 'a[href], button, input, select, textarea, [tabindex]';

// The controls Tab goes through, in page order. The library's own trap skips links.
export function tabStops(box) {
  if (!box) return [];
  return [...box.querySelectorAll(FOCUSABLE)].filter((el) => !el.disabled
    && el.tabIndex >= 0
    && !el.closest('[aria-hidden="true"]')
    && !(el.tagName === 'INPUT' && el.type === 'hidden')
    && drawn(el));
}

// Without a layout (no box has a size, as in a page that is not drawn) every control counts as drawn.
const drawn = (el) => el.getClientRects().length > 0 || el.ownerDocument.documentElement.getClientRects().length === 0;

// The focus is in a drop-down whose list is open, or in the list itself (its filter field).
function listOpenAt(target) {
  if (typeof target?.closest !== 'function') return false;
  if (target.closest('.p-dropdown-panel')) return true;
  return target.closest('.p-dropdown')?.querySelector('[aria-expanded="true"]') != null;
}

const SINGLE_LINE = new Set(['text', 'search', 'password', 'email', 'url', 'tel', 'number']);
const singleLineField = (el) => el?.tagName === 'INPUT' && SINGLE_LINE.has(el.type) && !el.readOnly
  && !el.closest('.p-dropdown, .p-dropdown-panel');

// `closable` false: no ×, no Escape, no click on the mask (a choice must be made, or an install runs).
// `onEnter` is what Enter in a single-line field presses (the primary button's action), unless `enterDisabled`.
// The focus opens in the field that carries `autoFocus` (the content mounts anew on every opening), else on
// the dialog's first control.
export default function StudioDialog({
  visible, onHide, onShow, closable = true, dismissableMask = false, onEnter, enterDisabled = false, pt, children,
  ...rest
}) {
  const instance = useDialogInstance(visible);
  const dialogRef = useRef(null);
  const latest = useRef({});
  useLayoutEffect(() => {
    latest.current = { onHide, onEnter, enterDisabled, closable };
  });

  // Listens from the render that shows the dialog, before a field can take the focus: the library's own
  // Escape starts a few renders later and ignores an Escape pressed in between.
  useLayoutEffect(() => {
    if (!visible) return undefined;
    const entry = {};
    openDialogs.push(entry);
    const box = () => dialogRef.current?.getElement?.() ?? null;
    let takenByList = false;
    // Read before the list's own handler closes its panel.
    const capture = (event) => {
      takenByList = event.key === 'Escape' && listOpenAt(event.target);
      if (event.key === 'Tab' && innermost(entry)) cycleTab(event, box());
    };
    const close = (event) => {
      if (event.key !== 'Escape' || takenByList || event.isComposing || !innermost(entry)) return;
      if (latest.current.closable) latest.current.onHide?.(event);
    };
    window.addEventListener('keydown', capture, true);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('keydown', capture, true);
      window.removeEventListener('keydown', close);
      openDialogs.splice(openDialogs.indexOf(entry), 1);
    };
  }, [visible]);

  const shown = useCallback(() => {
    const box = dialogRef.current?.getElement?.();
    if (box && !box.contains(document.activeElement)) firstFocus(tabStops(box))?.focus();
    onShow?.();
  }, [onShow]);

  const pressEnter = useCallback((event) => {
    if (!isPlainEnter(event) || !singleLineField(event.target)) return;
    const { onEnter: press, enterDisabled: off } = latest.current;
    if (!press) return;
    event.preventDefault();
    if (event.repeat || off) return;
    press();
  }, []);
  const started = instance.onShow;
  const passThrough = useMemo(() => ({
    ...pt,
    transition: { ...pt?.transition, onEnter: started },
    content: { ...pt?.content, onKeyDown: pressEnter },
  }), [pt, started, pressEnter]);

  return (
    <Dialog
      key={instance.key}
      ref={dialogRef}
      visible={visible}
      onShow={shown}
      onHide={() => {
        if (latest.current.closable) onHide?.();
      }}
      closable={closable}
      dismissableMask={closable && dismissableMask}
      closeOnEscape={false}
      focusOnShow={false}
      pt={passThrough}
      {...rest}
    >
      {children}
    </Dialog>
  );
}

// Without a field that takes the focus: the first button of the content or the footer, rather than the × or a
// link (Enter there would close the dialog, or open the browser).
const firstFocus = (stops) => stops.find((el) => el.tagName !== 'A' && !el.closest('.p-dialog-header')) ?? stops[0];

// Tab and Shift+Tab go round the dialog's controls; from outside the dialog (the focus on the page's body
// after a list closed) Tab enters it.
function cycleTab(event, box) {
  if (!box || event.altKey || event.ctrlKey || event.metaKey) return;
  const at = document.activeElement;
  const inside = box.contains(at);
  if (!inside && at && at !== document.body) return;
  const stops = tabStops(box);
  if (stops.length === 0) return;
  const index = stops.indexOf(at);
  let next = null;
  if (!inside || index === -1) next = event.shiftKey ? stops[stops.length - 1] : stops[0];
  else if (event.shiftKey && index === 0) next = stops[stops.length - 1];
  else if (!event.shiftKey && index === stops.length - 1) next = stops[0];
  if (!next) return;
  event.preventDefault();
  next.focus();
}
