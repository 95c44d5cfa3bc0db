import { Button } from 'primereact/button';
import { Dropdown } from 'primereact/dropdown';
import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { TabPanel, TabView } from 'primereact/tabview';
import { createContext, memo, useCallback, useContext } from 'react';
import { useStore, useStoreValue } from '../run/store.js';
import EvaluatorSection from '../evaluation/EvaluatorSection.jsx';
import { findPlaceholders, placeholderValue } from './placeholders.js';
import { reasoningEffortOptions } from './parameters.js';
import PromptVariantBar from './PromptVariantBar.jsx';
import { isBlank, variantStatusMap } from './variants.js';
import styles from './Prompt.module.css';

// The variant bar changes with the run (statuses, the in-flight lock); through a context it updates alone.
export const VariantBarContext = createContext(null);

function ConnectedVariantBar() {
  const { jobsStore, executingStore, ...props } = useContext(VariantBarContext);
  const selectStatuses = useCallback((jobs) => variantStatusMap(props.variants, jobs), [props.variants]);
  const variantStatus = useStoreValue(jobsStore, selectStatuses);
  const isExecuting = useStore(executingStore);
  return <PromptVariantBar {...props} variantStatus={variantStatus} isExecuting={isExecuting} />;
}

const ASSISTANT_BUTTONS = [
  { id: 'compose', label: 'Compose', icon: 'pi pi-sparkles', always: true,
    tooltip: 'Generate a prompt from a task description (Compose with AI)' },
  { id: 'optimize', label: 'Optimize', icon: 'pi pi-bolt', tooltip: 'Rewrite the prompt for a target model or refine surgically' },
  { id: 'coach', label: 'Coach', icon: 'pi pi-comments', tooltip: 'Get suggestions from Quill Assistant' },
  { id: 'translate', label: 'Translate', icon: 'pi pi-language', tooltip: "Rewrite the prompt for a different provider's syntax" },
  { id: 'variations', label: 'Variations', icon: 'pi pi-clone',
    tooltip: 'Produce up to 5 rewritten variants of this prompt along user-described axes' },
];

function PromptTab({ editor, onAssistant }) {
  const blank = isBlank(editor.prompt);
  return (
    <div className={styles.tabBody}>
      <div className={styles.promptHeader}>
        <label htmlFor="prompt-main" className={styles.fieldLabel}>{'{{name}} placeholders supported'}</label>
        {onAssistant && (
          <div className={styles.assistantButtons}>
            {ASSISTANT_BUTTONS.map((b) => (
              <Button
                key={b.id}
                label={b.label}
                icon={b.icon}
                size="small"
                text
                title={b.tooltip}
                disabled={!b.always && blank}
                onClick={() => onAssistant(b.id)}
              />
            ))}
          </div>
        )}
      </div>
      <ConnectedVariantBar />
      <InputTextarea
        id="prompt-main"
        className={styles.promptArea}
        value={editor.prompt}
        onChange={(e) => editor.setPrompt(e.target.value)}
      />
    </div>
  );
}

function ValuesTab({ prompt, values, onValue }) {
  const names = findPlaceholders(prompt);
  return (
    <div className={styles.scrollBody}>
      <p className={styles.note}>{'Values for {{name}} placeholders detected in the Prompt tab.'}</p>
      {names.length === 0 ? (
        <p className={styles.note}>{'No placeholders yet. Add {{name}} tokens in the Prompt tab to fill them here.'}</p>
      ) : (
        <div className={styles.valuesGrid}>
          {names.map((name) => (
            <div key={name} className={styles.valueField}>
              <label htmlFor={`ph-${name}`}>{name}</label>
              <InputText
                id={`ph-${name}`}
                value={placeholderValue(values, name) ?? ''}
                onChange={(e) => onValue(name, e.target.value)}
              />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

function SelectionTab({ selectedModels, labelOf }) {
  return (
    <div className={styles.scrollBody}>
      <p className={styles.note}>Selected {selectedModels.length} model(s). Outputs appear in Response.</p>
      <ul className={styles.selectionList}>
        {selectedModels.map((key) => <li key={key}>{labelOf(key)}</li>)}
      </ul>
    </div>
  );
}

function ParamsTab({ editor, rules, composer, onComposerChange, toast }) {
  return (
    <div className={styles.scrollBody}>
      <div className={styles.controlsRow}>
        <div className={styles.control}>
          <label htmlFor="seed-input-desktop">Seed</label>
          <InputText
            id="seed-input-desktop"
            placeholder="0"
            value={editor.seedText}
            onChange={(e) => editor.setSeedText(e.target.value)}
            onBlur={editor.commitSeed}
            onKeyDown={(e) => {
              if (e.key === 'Enter') editor.commitSeed();
            }}
          />
        </div>
        <div className={styles.control}>
          <label htmlFor="reasoning-effort-desktop">Reasoning effort</label>
          <Dropdown
            inputId="reasoning-effort-desktop"
            value={editor.effortChoice}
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
        onComposerChange={onComposerChange}
        editModelParameters={editor.editModelParameters}
        toast={toast}
      />
      <label htmlFor="model-params" className={styles.paramsLabel}>
        Model parameters (JSON). OpenAI-style providers: merged into the API body. fal.ai: merge into <code>input</code>{' '}
        (Prompt tab still sets <code>prompt</code>).
      </label>
      <InputTextarea
        id="model-params"
        className={styles.paramsArea}
        autoResize
        value={editor.modelParameters}
        onChange={(e) => editor.setModelParameters(e.target.value)}
      />
    </div>
  );
}

// The editor's four tabs. TabView keeps the chosen tab itself and starts on "Prompt" whenever it mounts.
function PromptEditor({ editor, selectedModels, labelOf, rules, composer, onComposerChange, onAssistant, toast }) {
  return (
    <TabView className={styles.editorTabs}>
      <TabPanel header="Prompt">
        <PromptTab editor={editor} onAssistant={onAssistant} />
      </TabPanel>
      <TabPanel header="Values">
        <ValuesTab prompt={editor.prompt} values={editor.placeholderValues} onValue={editor.setPlaceholderValue} />
      </TabPanel>
      <TabPanel header="Selection">
        <SelectionTab selectedModels={selectedModels} labelOf={labelOf} />
      </TabPanel>
      <TabPanel header="Model params">
        <ParamsTab editor={editor} rules={rules} composer={composer} onComposerChange={onComposerChange} toast={toast} />
      </TabPanel>
    </TabView>
  );
}

export default memo(PromptEditor);
