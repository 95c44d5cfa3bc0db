import { memo, useEffect, useMemo } from 'react';
import { useStudio } from '../shared/actionStore.jsx';
import { afterNextFrame } from '../shared/afterNextFrame.js';
import {
  ASSISTANT_DIALOG_LOADERS, AssistantDialogComponents, SignInPrompt, preloadAssistantDialogs,
} from './lazyDialogs.js';
import OnFirstOpen from './OnFirstOpen.jsx';

// The five assistant dialogs and the sign-in prompt, each mounted when first opened.
const AssistantOverlays = memo(function AssistantOverlays({ dialogs }) {
  const assistant = useStudio((s) => s.assistant);
  const { close, askSignIn, closeSignIn } = dialogs;
  const closers = useMemo(
    () => Object.fromEntries(Object.keys(ASSISTANT_DIALOG_LOADERS).map((id) => [id, () => close(id)])),
    [close],
  );
  useEffect(() => afterNextFrame(preloadAssistantDialogs), []);
  return (
    <>
      {Object.entries(AssistantDialogComponents).map(([id, Dialog]) => (
        <OnFirstOpen key={id} open={assistant.open[id]}>
          {(mounted) => (
            <Dialog visible={mounted && assistant.open[id]} onClose={closers[id]} onSignInNeeded={askSignIn} />
          )}
        </OnFirstOpen>
      ))}
      <OnFirstOpen open={assistant.signIn.visible}>
        {(mounted) => (
          <SignInPrompt
            visible={mounted && assistant.signIn.visible}
            operation={assistant.signIn.operation}
            onClose={closeSignIn}
          />
        )}
      </OnFirstOpen>
    </>
  );
});

export default AssistantOverlays;
