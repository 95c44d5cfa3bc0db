// Opening and closing the assistant dialogs and the sign-in prompt (the studio state's `assistant` slice).
import { useCallback, useMemo } from 'react';
import { useStudioStore } from '../studio/studioStore.jsx';
import { trackEvent } from '../telemetry/telemetry.js';
import { DIALOG_OPERATION } from './assistantState.js';

export default function useAssistantDialogs() {
  const store = useStudioStore();
  const setAssistant = useCallback(
    (change) => store.set('assistant', (a) => ({ ...a, ...change(a) })),
    [store],
  );

  // Opening queues the run event with the signed-in user's ids (none when nobody is signed in).
  const open = useCallback(
    (dialog) => {
      if (!(dialog in DIALOG_OPERATION)) return;
      const user = store.getState().account.accountUser;
      trackEvent('quill_assistant_run', user?.id, user?.companyID, { operation: DIALOG_OPERATION[dialog] });
      setAssistant((a) => ({ open: { ...a.open, [dialog]: true } }));
    },
    [store, setAssistant],
  );
  const close = useCallback((dialog) => setAssistant((a) => ({ open: { ...a.open, [dialog]: false } })), [setAssistant]);
  const askSignIn = useCallback((operation) => setAssistant(() => ({ signIn: { visible: true, operation } })), [setAssistant]);
  const closeSignIn = useCallback(
    () => setAssistant((a) => ({ signIn: { ...a.signIn, visible: false } })),
    [setAssistant],
  );
  return useMemo(() => ({ open, close, askSignIn, closeSignIn }), [open, close, askSignIn, closeSignIn]);
}
