// Opening and closing the assistant dialogs and the sign-in prompt (the studio state's `assistant` slice).
import { useCallback, useMemo } from 'react';
import { useStudioStore } from '../shared/actionStore.jsx';
import { trackEvent } from '../telemetry/telemetry.js';
import { DIALOG_OPERATION } from './assistantState.js';

export default function useAssistantDialogs() {
  const store = useStudioStore();
  const { actions } = store;

  // Opening queues the run event with the signed-in user's ids (none when nobody is signed in).
  const open = useCallback(
    (dialog) => {
      if (!(dialog in DIALOG_OPERATION)) return;
      const user = store.getState().account.accountUser;
      trackEvent('quill_assistant_run', user?.id, user?.companyID, { operation: DIALOG_OPERATION[dialog] });
      actions.assistantOpened(dialog);
    },
    [store, actions],
  );
  const close = useCallback((dialog) => actions.assistantClosed(dialog), [actions]);
  const askSignIn = useCallback((operation) => actions.signInAsked(operation), [actions]);
  const closeSignIn = useCallback(() => actions.signInClosed(), [actions]);
  return useMemo(() => ({ open, close, askSignIn, closeSignIn }), [open, close, askSignIn, closeSignIn]);
}
