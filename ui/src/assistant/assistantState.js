// The assistant's slice of the studio state: one visibility flag per dialog and the sign-in prompt.
export const ASSISTANT_DIALOGS = ['compose', 'optimize', 'coach', 'translate', 'variations'];

// The operation each dialog names in its "quill_assistant_run" event and in the sign-in prompt.
export const DIALOG_OPERATION = {
  compose: 'metaprompt',
  optimize: 'optimize',
  coach: 'coach',
  translate: 'translate-syntax',
  variations: 'vary',
};

export function initialAssistantState() {
  return {
    open: { compose: false, optimize: false, coach: false, translate: false, variations: false },
    signIn: { visible: false, operation: '' },
  };
}

// What happens to the slice: `(assistant, payload) => assistant`.
export const assistantActions = {
  assistantOpened: (a, dialog) => ({ ...a, open: { ...a.open, [dialog]: true } }),
  assistantClosed: (a, dialog) => ({ ...a, open: { ...a.open, [dialog]: false } }),
  signInAsked: (a, operation) => ({ ...a, signIn: { visible: true, operation } }),
  signInClosed: (a) => ({ ...a, signIn: { ...a.signIn, visible: false } }),
};
