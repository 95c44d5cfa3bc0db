import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { useStudio } from '../shared/actionStore.jsx';
import { selectRules } from './selectors.js';
import EvaluatorSection from '../evaluation/EvaluatorSection.jsx';
import { reasoningEffortOptions } from './parameters.js';
import styles from './Prompt.module.css';
import StudioDropdown from '../shared/StudioDropdown.jsx';

// The editor's "Model params" tab: seed, reasoning effort, the evaluators and the parameters text. Its module
// (with the dropdown) is not part of the first frame; the editor loads it (see PromptEditor.jsx).
export default function ParamsTab({ parameters: editor }) {
  const seedText = useStudio((s) => s.seedText);
  const effortChoice = useStudio((s) => s.effortChoice);
  const modelParameters = useStudio((s) => s.modelParameters);
  const composer = useStudio((s) => s.composer);
  const rules = useStudio(selectRules);
  return (
    <div className={styles.scrollBody}>
      <div className={styles.controlsRow}>
        <div className={styles.control}>
          <label htmlFor="seed-input-desktop">Seed</label>
          <InputText
            id="seed-input-desktop"
            placeholder="0"
            value={seedText}
            onChange={(e) => editor.setSeedText(e.target.value)}
            onBlur={editor.commitSeed}
            onKeyDown={(e) => {
              if (e.key === 'Enter') editor.commitSeed();
            }}
          />
        </div>
        <div className={styles.control}>
          <label htmlFor="reasoning-effort-desktop">Reasoning effort</label>
          <StudioDropdown
            inputId="reasoning-effort-desktop"
            value={effortChoice}
            options={reasoningEffortOptions}
            optionLabel="label"
            optionValue="value"
            onChange={(e) => editor.setReasoningEffort(e.value)}
          />
        </div>
      </div>
      <EvaluatorSection
        rules={rules}
        composer={composer}
        onComposerChange={editor.setComposer}
        editModelParameters={editor.editModelParameters}
      />
      <label htmlFor="model-params" className={styles.paramsLabel}>
        Model parameters (JSON). OpenAI-style providers: merged into the API body. fal.ai: merge into <code>input</code>{' '}
        (Prompt tab still sets <code>prompt</code>).
      </label>
      <InputTextarea
        id="model-params"
        className={styles.paramsArea}
        autoResize
        value={modelParameters}
        onChange={(e) => editor.setModelParameters(e.target.value)}
      />
    </div>
  );
}
