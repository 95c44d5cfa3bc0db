import { memo, useCallback } from 'react';
import { useStudio } from '../shared/actionStore.jsx';
import { StudioTextField } from '../shared/TextField.jsx';
import { selectRules } from './selectors.js';
import EvaluatorSection from '../evaluation/EvaluatorSection.jsx';
import { reasoningEffortOptions } from './parameters.js';
import styles from './Prompt.module.css';
import StudioDropdown from '../shared/StudioDropdown.jsx';

const selectSeedText = (s) => s.seedText;
const selectParametersText = (s) => s.modelParameters;

// Each control reads its own slice, so a key in one of them re-renders that control alone.
const EffortControl = memo(function EffortControl({ onChoose }) {
  const effortChoice = useStudio((s) => s.effortChoice);
  return (
    <StudioDropdown
      inputId="reasoning-effort-desktop"
      value={effortChoice}
      options={reasoningEffortOptions}
      optionLabel="label"
      optionValue="value"
      onChange={(e) => onChoose(e.value)}
    />
  );
});

const Evaluators = memo(function Evaluators({ editor }) {
  const composer = useStudio((s) => s.composer);
  const rules = useStudio(selectRules);
  return (
    <EvaluatorSection
      rules={rules}
      composer={composer}
      onComposerChange={editor.setComposer}
      editModelParameters={editor.editModelParameters}
    />
  );
});

// The editor's "Model params" tab: seed, reasoning effort, the evaluators and the parameters text. Its module
// (with the dropdown) is not part of the first frame; the editor loads it (see PromptEditor.jsx).
export default function ParamsTab({ parameters: editor }) {
  const { commitSeed } = editor;
  const onSeedKey = useCallback((e) => {
    if (e.key === 'Enter') commitSeed();
  }, [commitSeed]);
  return (
    <div className={styles.scrollBody}>
      <div className={styles.controlsRow}>
        <div className={styles.control}>
          <label htmlFor="seed-input-desktop">Seed</label>
          <StudioTextField
            id="seed-input-desktop"
            placeholder="0"
            select={selectSeedText}
            onText={editor.setSeedText}
            onBlur={commitSeed}
            onKeyDown={onSeedKey}
          />
        </div>
        <div className={styles.control}>
          <label htmlFor="reasoning-effort-desktop">Reasoning effort</label>
          <EffortControl onChoose={editor.setReasoningEffort} />
        </div>
      </div>
      <Evaluators editor={editor} />
      <label htmlFor="model-params" className={styles.paramsLabel}>
        Model parameters (JSON). OpenAI-style providers: merged into the API body. fal.ai: merge into <code>input</code>{' '}
        (Prompt tab still sets <code>prompt</code>).
      </label>
      <StudioTextField
        multiline
        id="model-params"
        className={styles.paramsArea}
        autoResize
        select={selectParametersText}
        onText={editor.setModelParameters}
      />
    </div>
  );
}
