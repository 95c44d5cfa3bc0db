// "Compose with AI": a prompt written from a task description, one variant per selected model.
import { Button } from 'primereact/button';
import { useCallback, useState } from 'react';
import { TextField } from '../shared/TextField.jsx';
import { readComposeVariants } from './invokeAssistant.js';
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

export const OUTPUT_FORMATS = [
  { value: 'text', label: 'Text' },
  { value: 'markdown', label: 'Markdown' },
  { value: 'list', label: 'List' },
  { value: 'json', label: 'JSON' },
];

export function composeBody(taskDescription, targetModels, tone, outputFormat) {
  const constraints = {};
  if (tone.trim() !== '') constraints.tone = tone.trim();
  constraints.outputFormat = outputFormat;
  return { taskDescription, targetModels, constraints };
}

export default function ComposeDialog({ visible, onClose, onSignInNeeded }) {
  const { selectedModels, labelOf, apply } = useAssistantInputs();
  const [task, setTask] = useState('');
  const [tone, setTone] = useState('');
  const [format, setFormat] = useState('text');
  const reply = useReplyVariants();

  const call = useAssistantCall('metaprompt', onSignInNeeded);
  const { reset } = call;
  const { clear } = reply;
  const close = useCallback(() => {
    reset();
    setTask('');
    setTone('');
    setFormat('text');
    clear();
    onClose();
  }, [reset, clear, onClose]);

  const labels = selectedModels.map(labelOf);
  const canGenerate = !call.busy && !isBlankText(task) && selectedModels.length > 0;
  const generate = () => {
    clear();
    call.run({
      operation: 'metaprompt',
      body: composeBody(task, labels, tone, format),
      onSuccess: reply.readWith((result) => readComposeVariants(result, selectedModels[0]),
        'Quill Assistant did not return a usable prompt. Try rephrasing.'),
      fallback: 'Failed to generate.',
      close,
    });
  };

  return (
    <AssistantDialog visible={visible} onClose={close} title="Compose with AI" width="54rem" onEnter={generate}
      enterDisabled={!canGenerate}>
      {!reply.variants ? (
        <>
          <div className={styles.field}>
            <label htmlFor="qa-compose-task">Describe the task</label>
            <TextField
              multiline
              id="qa-compose-task"
              autoFocus
              rows={5}
              autoResize
              className={styles.input}
              placeholder="e.g. Summarise a news article into 3 bullet points, with citations."
              value={task}
              onText={setTask}
            />
          </div>
          <div className={styles.twoColumns}>
            <div className={styles.field}>
              <label htmlFor="qa-compose-tone">Tone (optional)</label>
              <TextField
                id="qa-compose-tone"
                className={styles.input}
                placeholder="e.g. neutral, casual, technical…"
                value={tone}
                onText={setTone}
              />
            </div>
            <div className={styles.field}>
              <label htmlFor="qa-compose-format">Output format</label>
              <StudioDropdown
                inputId="qa-compose-format"
                className={styles.input}
                value={format}
                options={OUTPUT_FORMATS}
                optionLabel="label"
                optionValue="value"
                onChange={(e) => setFormat(e.value)}
              />
            </div>
          </div>
          {selectedModels.length === 0 ? (
            <p className={styles.warning}>Select at least one model in the sidebar before generating.</p>
          ) : (
            <p className={styles.note}>
              Will generate one variant for each of: <code>{labels.join(', ')}</code>
            </p>
          )}
          <ErrorBox error={call.error} />
          <div className={styles.buttons}>
            <Button label="Cancel" outlined disabled={call.busy} onClick={close} />
            <Button
              label={call.busy ? 'Generating…' : '✨ Generate prompt'}
              icon={call.busy ? undefined : 'pi pi-sparkles'}
              disabled={!canGenerate}
              onClick={generate}
            />
          </div>
          <BusySpinner busy={call.busy} />
        </>
      ) : (
        <VariantResult
          idPrefix="qa-compose"
          pickerLabel="Variant for"
          variants={reply.variants}
          chosen={reply.chosen}
          onChoose={reply.setChosen}
          onEdit={reply.editCurrent}
          credits={call.credits}
          onDiscard={clear}
          onApply={(text) => {
            apply(text);
            close();
          }}
        />
      )}
    </AssistantDialog>
  );
}
