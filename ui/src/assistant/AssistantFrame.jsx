// What the five assistant dialogs share: the badge, the modal frame, the error box, the result text, the
// credits line and the inputs they read from the studio. Replies are shown as text, never as HTML.
import { Button } from 'primereact/button';
import { ProgressSpinner } from 'primereact/progressspinner';
import { useCallback, useMemo, useRef, useState } from 'react';
import { modelKeyLabel } from '../models/modelKey.js';
import { useStudio, useStudioStore } from '../shared/actionStore.jsx';
import StudioDialog from '../shared/StudioDialog.jsx';
import { TextField } from '../shared/TextField.jsx';
import { creditsLine, invokeAssistant } from './invokeAssistant.js';
import styles from './Assistant.module.css';
import StudioDropdown from '../shared/StudioDropdown.jsx';

export { styles as assistantStyles };

export function AssistantBadge({ label, size = 'md', icon = '✨' }) {
  return (
    <span className={`${styles.badge} ${size === 'sm' ? styles.badgeSm : styles.badgeMd}`} title={label}>
      <span aria-hidden="true">{icon}</span>
      <span>{label}</span>
    </span>
  );
}

// A form dialog: it opens with the focus in the field that carries `autoFocus`, closes on Escape, and Enter in
// a single-line field presses `onEnter` (the run button), unless `enterDisabled`.
export function AssistantDialog({ visible, onClose, title, subtitle, width, onEnter, enterDisabled, children }) {
  const header = (
    <div className={styles.header}>
      <AssistantBadge label={title} size="sm" />
      {subtitle && <span className={styles.subtitle}>{subtitle}</span>}
    </div>
  );
  return (
    <StudioDialog
      visible={visible}
      onHide={onClose}
      header={header}
      modal
      dismissableMask
      onEnter={onEnter}
      enterDisabled={enterDisabled}
      style={{ width, maxWidth: '95vw' }}
    >
      {children}
    </StudioDialog>
  );
}

export function ErrorBox({ error, className = styles.errorBox }) {
  if (!error) return null;
  return (
    <div className={className} role="alert">
      {error}
    </div>
  );
}

export function CreditsLine({ figure, className }) {
  const text = creditsLine(figure);
  if (!text) return null;
  return <div className={className ? `${styles.credits} ${className}` : styles.credits}>{text}</div>;
}

export function ResultText({ id, rows, value, onChange }) {
  return (
    <TextField multiline id={id} className={styles.resultText} autoResize rows={rows} value={value} onText={onChange} />
  );
}

export function BusySpinner({ busy }) {
  if (!busy) return null;
  return (
    <div className={styles.spinnerRow}>
      <ProgressSpinner style={{ width: '32px', height: '32px' }} strokeWidth="4" />
    </div>
  );
}

export function Rationale({ text }) {
  if (!text) return null;
  return (
    <p className={styles.rationale}>
      <strong>Why this works:</strong> {text}
    </p>
  );
}

// The editor text, the selected model keys with their labels, and the apply action (replaces the editor
// text, that is the active variant's text).
// The named prompt variants of a reply (Compose, Variations): a picker when there are several, the chosen
// one editable, its rationale and the credits, then "Discard & try again" and "Apply to editor".
export function VariantResult({ idPrefix, pickerLabel, variants, chosen, onChoose, onEdit, credits, onDiscard,
  onApply, applyTooltip }) {
  const current = variants[chosen];
  return (
    <>
      {variants.length > 1 && (
        <div className={styles.field}>
          <label htmlFor={`${idPrefix}-variant`}>{pickerLabel}</label>
          <StudioDropdown
            inputId={`${idPrefix}-variant`}
            className={styles.input}
            value={chosen}
            options={variants.map((v, i) => ({ label: v.name, value: i }))}
            onChange={(e) => onChoose(e.value)}
          />
        </div>
      )}
      <ResultText id={`${idPrefix}-result`} rows={14} value={current.prompt} onChange={onEdit} />
      <Rationale text={current.rationale} />
      <CreditsLine figure={credits} />
      <div className={styles.buttons}>
        <Button label="Discard & try again" icon="pi pi-replay" outlined severity="secondary" onClick={onDiscard} />
        <Button
          label="Apply to editor"
          icon="pi pi-check"
          tooltip={applyTooltip}
          disabled={isBlankText(current.prompt)}
          onClick={() => onApply(current.prompt)}
        />
      </div>
    </>
  );
}

export function useAssistantInputs() {
  const store = useStudioStore();
  const prompt = useStudio((s) => s.editor.prompt);
  const selectedModels = useStudio((s) => s.selectedModels);
  const providers = useStudio((s) => s.providers);
  const labelOf = useCallback((key) => modelKeyLabel(key, providers), [providers]);
  const apply = useCallback((text) => store.actions.promptEdited(text), [store]);
  return useMemo(
    () => ({ prompt, selectedModels, labelOf, apply }),
    [prompt, selectedModels, labelOf, apply],
  );
}

// The named variants of a reply (Compose, Variations): the list (null before a usable reply), the chosen one
// and its edits. `readWith(read, emptyText)` is the success reader for useAssistantCall: it shows the variants
// `read` finds in the result, or gives `emptyText` when there are none.
export function useReplyVariants() {
  const [variants, setVariants] = useState(null);
  const [chosen, setChosen] = useState(0);
  const clear = useCallback(() => {
    setVariants(null);
    setChosen(0);
  }, []);
  const editCurrent = useCallback(
    (text) => setVariants((list) => list.map((v, i) => (i === chosen ? { ...v, prompt: text } : v))),
    [chosen],
  );
  const readWith = useCallback((read, emptyText) => (outcome) => {
    const list = read(outcome.result);
    if (list.length === 0) return emptyText;
    setVariants(list);
    setChosen(0);
    return null;
  }, []);
  return { variants, chosen, setChosen, clear, editCurrent, readWith };
}

export const isBlankText = (text) => typeof text !== 'string' || text.trim() === '';

// The message of a failure that is not an outcome of invokeAssistant, else the dialog's own text.
export function runFailureText(error, fallback) {
  if (typeof error === 'string' && error !== '') return error;
  if (error && typeof error.message === 'string' && error.message !== '') return error.message;
  return fallback;
}

// One call at a time per dialog, with the shared outcome handling: "unauthenticated" opens the sign-in
// prompt and closes the dialog, "error" shows its message, "success" goes to the dialog's reader, which
// returns the error to show when the result is unusable; a usable result's credits figure is kept
// (`credits`) until the next reset. An answer that arrives after the dialog was closed (or reset) is dropped.
export function useAssistantCall(signInOperation, onSignInNeeded) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [credits, setCredits] = useState(null);
  const runId = useRef(0);

  const run = useCallback(
    async ({ operation, body, onSuccess, fallback, close }) => {
      const id = ++runId.current;
      setBusy(true);
      setError('');
      try {
        const outcome = await invokeAssistant(operation, body);
        if (id !== runId.current) return;
        if (outcome.kind === 'unauthenticated') {
          onSignInNeeded?.(signInOperation);
          close();
          return;
        }
        if (outcome.kind === 'error') {
          setError(outcome.message);
          return;
        }
        const problem = onSuccess(outcome);
        if (problem) setError(problem);
        else if (outcome.creditsBurned !== undefined) setCredits(outcome.creditsBurned);
      } catch (failure) {
        if (id === runId.current) setError(runFailureText(failure, fallback));
      } finally {
        if (id === runId.current) setBusy(false);
      }
    },
    [signInOperation, onSignInNeeded],
  );

  const reset = useCallback(() => {
    runId.current += 1;
    setBusy(false);
    setError('');
    setCredits(null);
  }, []);

  return { busy, error, credits, run, reset };
}
