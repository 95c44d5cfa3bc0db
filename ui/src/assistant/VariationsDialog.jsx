// "Generate Variations": one rewritten variant of the prompt per variation the user names and describes.
import { Button } from 'primereact/button';
import { memo, useCallback, useState } from 'react';
import { TextField } from '../shared/TextField.jsx';
import { readVariations } from './invokeAssistant.js';
import {
  AssistantDialog,
  BusySpinner,
  ErrorBox,
  assistantStyles as styles,
  isBlankText,
  useAssistantCall,
  useAssistantInputs,
  useReplyVariants,
  VariantResult,
} from './AssistantFrame.jsx';
import StudioDropdown from '../shared/StudioDropdown.jsx';

export const MAX_VARIATIONS = 5;
const blankRow = () => ({ name: '', instruction: '' });
export const isDescribed = (row) => row.name.trim() !== '' && row.instruction.trim() !== '';

export function variationsBody(prompt, rows, firstModelKey) {
  const body = {
    currentPrompt: prompt,
    variations: rows.filter(isDescribed).map((r) => ({ name: r.name.trim(), instruction: r.instruction.trim() })),
  };
  const model = typeof firstModelKey === 'string' ? firstModelKey.trim() : '';
  if (model !== '') body.currentModel = model;
  return body;
}

export function generateLabel(described) {
  return `✨ Generate ${described > 0 ? `${described} ` : ''}variant${described === 1 ? '' : 's'}`;
}

// One variation's fields: memoised over stable handlers, so a key re-renders its own field, not every row.
const VariationRow = memo(function VariationRow({ index, row, only, onEdit, onRemove }) {
  const onName = useCallback((text) => onEdit(index, 'name', text), [index, onEdit]);
  const onInstruction = useCallback((text) => onEdit(index, 'instruction', text), [index, onEdit]);
  return (
    <div className={styles.row}>
      <TextField
        id={`qa-vary-name-${index}`}
        autoFocus={index === 0}
        className={styles.input}
        placeholder="Variant name (e.g. scientific)"
        value={row.name}
        onText={onName}
      />
      <TextField
        multiline
        className={styles.input}
        rows={2}
        autoResize
        placeholder="How should this variant differ from the base prompt?"
        value={row.instruction}
        onText={onInstruction}
      />
      <Button
        icon="pi pi-times"
        rounded
        text
        severity="secondary"
        aria-label="Remove this variation"
        tooltip={only ? 'At least one variation is required' : 'Remove this variation'}
        tooltipOptions={{ showOnDisabled: true }}
        disabled={only}
        onClick={() => onRemove(index)}
      />
    </div>
  );
});

export default function VariationsDialog({ visible, onClose, onSignInNeeded }) {
  const { prompt, selectedModels, apply } = useAssistantInputs();
  const [rows, setRows] = useState(() => [blankRow()]);
  const reply = useReplyVariants();
  const call = useAssistantCall('vary', onSignInNeeded);

  const { reset } = call;
  const { clear } = reply;
  const close = useCallback(() => {
    reset();
    setRows([blankRow()]);
    clear();
    onClose();
  }, [reset, clear, onClose]);

  const described = rows.filter(isDescribed).length;
  const canGenerate = !call.busy && !isBlankText(prompt) && described > 0;
  const editRow = useCallback(
    (index, key, value) => setRows((list) => list.map((r, i) => (i === index ? { ...r, [key]: value } : r))), []);
  const removeRow = useCallback((index) => setRows((list) => list.filter((_, j) => j !== index)), []);

  const generate = () => {
    clear();
    call.run({
      operation: 'vary',
      body: variationsBody(prompt, rows, selectedModels[0]),
      onSuccess: reply.readWith(readVariations,
        'Quill Assistant did not return any variants. Try rephrasing the instructions.'),
      fallback: 'Failed to generate variations.',
      close,
    });
  };

  return (
    <AssistantDialog visible={visible} onClose={close} title="Generate Variations" width="54rem" onEnter={generate}
      enterDisabled={!canGenerate}>
      {!reply.variants ? (
        <>
          <p className={styles.intro}>
            Produce 1-{MAX_VARIATIONS} rewritten variants of the current prompt. Give each variant a short name and
            describe how it should differ (e.g. <em>&quot;more scientific tone&quot;</em>,{' '}
            <em>&quot;add a friendly greeting&quot;</em>,<em>&quot;shorter and casual&quot;</em>).
          </p>
          <div className={styles.rows}>
            {rows.map((row, i) => (
              <VariationRow key={i} index={i} row={row} only={rows.length === 1} onEdit={editRow} onRemove={removeRow} />
            ))}
          </div>
          <div className={styles.addRow}>
            <Button
              label="Add variation"
              icon="pi pi-plus"
              size="small"
              outlined
              tooltip={rows.length >= MAX_VARIATIONS ? 'Max 5 variations per generation' : 'Add another variation'}
              tooltipOptions={{ showOnDisabled: true }}
              disabled={rows.length >= MAX_VARIATIONS}
              onClick={() => setRows((list) => [...list, blankRow()])}
            />
            <span className={styles.counter}>
              {described} of {MAX_VARIATIONS} variations described
            </span>
          </div>
          <ErrorBox error={call.error} />
          <div className={styles.buttons}>
            <Button label="Cancel" outlined disabled={call.busy} onClick={close} />
            <Button
              label={call.busy ? 'Generating…' : generateLabel(described)}
              icon={call.busy ? undefined : 'pi pi-sparkles'}
              disabled={!canGenerate}
              onClick={generate}
            />
          </div>
          <BusySpinner busy={call.busy} />
        </>
      ) : (
        <VariantResult
          idPrefix="qa-vary"
          pickerLabel="Variant"
          variants={reply.variants}
          chosen={reply.chosen}
          onChoose={reply.setChosen}
          onEdit={reply.editCurrent}
          credits={call.credits}
          onDiscard={clear}
          applyTooltip="Replace the editor's prompt with this variant. Use the existing Save controls afterwards to keep it as a new prompt or a new version."
          onApply={(text) => {
            apply(text);
            close();
          }}
        />
      )}
    </AssistantDialog>
  );
}
