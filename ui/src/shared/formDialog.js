import { useCallback } from 'react';

// The keyboard of a form dialog, as desktop users expect it. The dialog opens with the focus in its first
// field: the dialog's own focus on its close icon is turned off by `formDialogProps` and the first field
// carries `autoFocus` (the dialog's content mounts anew on every opening). Escape closes, as every dialog does.
export const formDialogProps = { focusOnShow: false };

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
