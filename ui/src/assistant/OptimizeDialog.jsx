// "Optimize": the prompt rewritten for one model, for all selected models at once, or after a note.
import { Button } from 'primereact/button';
import { useCallback, useEffect, useState } from 'react';
import { TextField } from '../shared/TextField.jsx';
import { readOptimizeSuggestion } from './invokeAssistant.js';
import {
  AssistantDialog,
  BusySpinner,
  CreditsLine,
  ErrorBox,
  ResultText,
  assistantStyles as styles,
  isBlankText,
  useAssistantCall,
  useAssistantInputs,
} from './AssistantFrame.jsx';
import ChoiceGroup from '../shared/ChoiceGroup.jsx';
import StudioDropdown from '../shared/StudioDropdown.jsx';

export const OPTIMIZE_AXES = [
  { key: 'accuracy', label: 'Accuracy', tooltip: 'Stronger constraints, less drift' },
  { key: 'cost', label: 'Cost', tooltip: 'Fewer tokens; same intent' },
  { key: 'latency', label: 'Latency', tooltip: 'Shorter outputs / fewer hops' },
  { key: 'brevity', label: 'Brevity', tooltip: 'Reduce output length' },
  { key: 'faithfulness', label: 'Faithfulness', tooltip: 'Grounded — minimise hallucination' },
];

const SUBTITLES = {
  single: 'Rewrite for a single target model',
  cohort: 'Robust across all selected models',
  refine: 'Surgical edit guided by your note',
};

// Toggles one axis; at least one stays chosen ("accuracy" when the last one goes). Keeps the order chosen.
export function toggleAxis(axes, key) {
  if (axes.includes(key)) {
    const rest = axes.filter((a) => a !== key);
    return rest.length > 0 ? rest : ['accuracy'];
  }
  return [...axes, key];
}

export function optimizeRequest(mode, { prompt, target, axes, note, labels, labelOf }) {
  if (mode === 'cohort') {
    return { operation: 'optimize-for-cohort', body: { currentPrompt: prompt, cohortModels: labels, optimizeFor: axes } };
  }
  if (mode === 'refine') {
    return {
      operation: 'refine',
      body: { currentPrompt: prompt, refinementNote: note, currentModel: target ? labelOf(target) : '' },
    };
  }
  return { operation: 'optimize', body: { currentPrompt: prompt, toModel: labelOf(target), optimizeFor: axes } };
}

export default function OptimizeDialog({ visible, onClose, onSignInNeeded }) {
  const { prompt, selectedModels, labelOf, apply } = useAssistantInputs();
  const [mode, setMode] = useState('single');
  const [target, setTarget] = useState('');
  const [axes, setAxes] = useState(['accuracy']);
  const [note, setNote] = useState('');
  const [suggestion, setSuggestion] = useState(null);
  const [rationale, setRationale] = useState(null);
  const call = useAssistantCall('optimize', onSignInNeeded);

  // On each opening: several models selected start in cohort; an empty target takes the first model.
  useEffect(() => {
    if (!visible) return;
    if (selectedModels.length >= 2) setMode((m) => (m === 'single' ? 'cohort' : m));
    if (selectedModels.length > 0) setTarget((t) => (t === '' ? selectedModels[0] : t));
    // Only the opening counts, not later changes of the selection.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible]);

  const { reset } = call;
  const close = useCallback(() => {
    reset();
    setNote('');
    setSuggestion(null);
    setRationale(null);
    onClose();
  }, [reset, onClose]);

  const labels = selectedModels.map(labelOf);
  const modeOptions = [
    { label: 'Single model', value: 'single' },
    { label: selectedModels.length >= 2 ? `Cohort (${selectedModels.length})` : 'Cohort', value: 'cohort' },
    { label: 'Refine', value: 'refine' },
  ];
  let ready = !call.busy && !isBlankText(prompt);
  if (mode === 'single') ready = ready && target !== '';
  if (mode === 'cohort') ready = ready && selectedModels.length >= 2;
  if (mode === 'refine') ready = ready && !isBlankText(note);

  const generate = () => {
    setSuggestion(null);
    const { operation, body } = optimizeRequest(mode, { prompt, target, axes, note, labels, labelOf });
    call.run({
      operation,
      body,
      onSuccess: (outcome) => {
        const found = readOptimizeSuggestion(outcome.result);
        if (!found) return 'Quill Assistant returned no rewritten prompt. Try again.';
        setSuggestion(found.prompt);
        setRationale(found.rationale);
        return null;
      },
      fallback: 'Failed to optimize.',
      close,
    });
  };

  const showing = typeof suggestion === 'string' && suggestion !== '';
  return (
    <AssistantDialog visible={visible} onClose={close} title="Optimize" subtitle={SUBTITLES[mode]} width="54rem">
      {/* Each mode's first field carries autoFocus: the target model, the first axis (cohort), the note. */}
      <div className={styles.field}>
        <ChoiceGroup label="Optimize mode" value={mode} options={modeOptions} onChange={setMode} />
      </div>
      {mode === 'single' && (
        <div className={styles.field}>
          <label htmlFor="qa-optimize-target">Target model</label>
          <StudioDropdown
            inputId="qa-optimize-target"
            autoFocus
            className={styles.input}
            value={target}
            options={[{ label: 'Select…', value: '' }, ...selectedModels.map((k) => ({ label: labelOf(k), value: k }))]}
            onChange={(e) => setTarget(e.value ?? '')}
          />
        </div>
      )}
      {mode === 'cohort' && selectedModels.length < 2 && (
        <p className={styles.warning}>Select at least 2 models in the sidebar to use cohort optimization.</p>
      )}
      {mode === 'refine' && (
        <div className={styles.field}>
          <label htmlFor="qa-optimize-note">What should change?</label>
          <TextField
            multiline
            id="qa-optimize-note"
            autoFocus
            rows={4}
            autoResize
            className={styles.input}
            placeholder="e.g. still getting the article date wrong; emphasize specifying ISO-8601 dates"
            value={note}
            onText={setNote}
          />
        </div>
      )}
      {mode !== 'refine' && (
        <div className={styles.field}>
          <label>Optimize for</label>
          <div className={styles.chips}>
            {OPTIMIZE_AXES.map((axis, i) => (
              <button
                key={axis.key}
                type="button"
                autoFocus={mode === 'cohort' && i === 0}
                title={axis.tooltip}
                aria-pressed={axes.includes(axis.key)}
                className={axes.includes(axis.key) ? `${styles.chip} ${styles.chipOn}` : styles.chip}
                onClick={() => setAxes((list) => toggleAxis(list, axis.key))}
              >
                {axis.label}
              </button>
            ))}
          </div>
        </div>
      )}
      <ErrorBox error={call.error} />
      {showing && (
        <div className={styles.field}>
          <label htmlFor="qa-optimize-result">Quill Assistant suggestion</label>
          <ResultText id="qa-optimize-result" rows={10} value={suggestion} onChange={setSuggestion} />
          {rationale && (
            <details className={styles.rationale}>
              <summary>Why this rewrite?</summary>
              <p className={styles.rationaleBody}>{rationale}</p>
            </details>
          )}
          <CreditsLine figure={call.credits} />
        </div>
      )}
      <div className={styles.buttons}>
        <Button label="Cancel" outlined disabled={call.busy} onClick={close} />
        {showing ? (
          <>
            <Button
              label="Discard"
              icon="pi pi-times"
              outlined
              severity="secondary"
              disabled={call.busy}
              onClick={() => setSuggestion(null)}
            />
            <Button
              label="Apply to editor"
              icon="pi pi-check"
              disabled={call.busy}
              onClick={() => {
                apply(suggestion);
                close();
              }}
            />
          </>
        ) : (
          <Button
            label={call.busy ? 'Generating…' : '✨ Generate suggestion'}
            icon={call.busy ? undefined : 'pi pi-sparkles'}
            disabled={!ready}
            onClick={generate}
          />
        )}
      </div>
      <BusySpinner busy={call.busy} />
    </AssistantDialog>
  );
}
