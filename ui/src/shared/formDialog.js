import { useCallback, useLayoutEffect, useRef } from 'react';

// The keyboard of a form dialog, as desktop users expect it. The dialog opens with the focus in its first
// field: the dialog's own focus on its close icon is turned off and the first field carries `autoFocus` (the
// dialog's content mounts anew on every opening). Escape closes, as every dialog does.
//
// The Dialog's own Escape handling starts a few renders after its content (and so the focused field) is in
// the page, and ignores an Escape pressed in between. So it is off here, and the form listens itself from the
// render that shows it, before the field can take the focus: one listener, one `onHide` per Escape. An Escape
// that an open list of the form takes (its panel closes) leaves the dialog open. Gives the Dialog's props.
export function useFormDialog(visible, onHide) {
  const hide = useRef(onHide);
  useLayoutEffect(() => {
    hide.current = onHide;
  }, [onHide]);
  useLayoutEffect(() => {
    if (!visible) return undefined;
    // Read before the list's own handler closes its panel.
    let takenByList = false;
    const capture = (event) => {
      takenByList = event.key === 'Escape' && listOpenAt(event.target);
    };
    const close = (event) => {
      if (event.key !== 'Escape' || takenByList || event.isComposing) return;
      hide.current?.(event);
    };
    window.addEventListener('keydown', capture, true);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('keydown', capture, true);
      window.removeEventListener('keydown', close);
    };
  }, [visible]);
  return FORM_DIALOG_PROPS;
}

const FORM_DIALOG_PROPS = { focusOnShow: false, closeOnEscape: false };

// The focus is in a drop-down whose list is open, or in the list itself (its filter field).
function listOpenAt(target) {
  if (typeof target?.closest !== 'function') return false;
  if (target.closest('.p-dropdown-panel')) return true;
  return target.closest('.p-dropdown')?.querySelector('[aria-expanded="true"]') != null;
}

// Key handler for the dialog's single-line fields: Enter presses the primary button, unless `disabled`, by the
// same `press` a click runs (its own busy guard holds for both). The repeats of a held key press nothing, nor
// does the Enter that ends an input method's composition. Multi-line fields and lists keep their Enter.
export function useEnterPresses(press, disabled = false) {
  return useCallback((event) => {
    if (event.key !== 'Enter' || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.nativeEvent?.isComposing || event.keyCode === 229) return;
    event.preventDefault();
    if (event.repeat || disabled) return;
    press();
  }, [press, disabled]);
}
