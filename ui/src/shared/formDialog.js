import { useCallback } from 'react';

// A plain Enter: no modifier key held, and not the Enter that ends an input method's
// composition.
export function isPlainEnter(event) {
  if (event.key !== 'Enter' || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return false;
  return !(event.nativeEvent?.isComposing || event.isComposing || event.keyCode === 229);
}

// Key handler for a single-line field outside a dialog (a dialog's fields get theirs from StudioDialog):
// Enter presses the primary button, unless `disabled`, by the same `press` a click runs (its own busy guard
// holds for both). The repeats of a held key press nothing. Multi-line fields and lists keep their Enter.
export function useEnterPresses(press, disabled = false) {
  return useCallback((event) => {
    if (!isPlainEnter(event)) return;
    event.preventDefault();
    if (event.repeat || disabled) return;
    press();
  }, [press, disabled]);
}
