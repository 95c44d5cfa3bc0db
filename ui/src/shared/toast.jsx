import { createContext, useContext, useMemo, useRef } from 'react';

const DEFAULT_TOAST_LIFE_MS = 3000;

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
