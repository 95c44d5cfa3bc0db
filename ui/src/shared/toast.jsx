import { createContext, useContext, useLayoutEffect, useMemo, useRef, useState } from 'react';

const DEFAULT_TOAST_LIFE_MS = 3000;
// Between the request bar's lower edge and the first message.
const TOAST_GAP_PX = 12;

// The studio's one toast: the frame renders it, every region and hook shows its messages through useToast().
export function useStudioToast() {
  const ref = useRef(null);
  return useMemo(
    () => ({
      ref,
      show(severity, summary, detail, life = DEFAULT_TOAST_LIFE_MS) {
        ref.current?.show({ severity, summary, detail, life });
      },
    }),
    [],
  );
}

export const ToastContext = createContext(null);

export function useToast() {
  return useContext(ToastContext);
}

// Creates the toast and offers it below; the frame mounts the Toast element itself.
export function ToastProvider({ children }) {
  const toast = useStudioToast();
  return <ToastContext.Provider value={toast}>{children}</ToastContext.Provider>;
}

// Where the toast's top edge goes: just under `anchorRef` (the request bar, itself under the title bar), so a
// message never covers the window's buttons, the header's buttons or Run, nor takes their clicks. Followed
// as the anchor changes height (a narrow window wraps the request bar) and as `rowRef` (the row that holds
// it, under the header) does: a taller header moves the anchor without resizing it. Without the anchor (the
// loading screen has no header) the toast keeps its own place. Gives the Toast's `pt`.
export function useToastPlacement(anchorRef, rowRef, active) {
  const [top, setTop] = useState(null);
  useLayoutEffect(() => {
    const anchor = active ? anchorRef.current : null;
    if (!anchor) {
      setTop(null);
      return undefined;
    }
    const measure = () => setTop(Math.ceil(anchor.getBoundingClientRect().bottom) + TOAST_GAP_PX);
    measure();
    window.addEventListener('resize', measure);
    let observer = null;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(measure);
      observer.observe(anchor);
      if (rowRef.current) observer.observe(rowRef.current);
    }
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, [anchorRef, rowRef, active]);
  return useMemo(() => (top === null ? undefined : { root: { style: { top: `${top}px` } } }), [top]);
}
