import { Button } from 'primereact/button';
import { Suspense, createContext, lazy, memo, useCallback, useContext, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { createStore, useStore, useStoreValue } from '../shared/valueStore.js';
import TabRow, { TabPanel } from '../shared/TabRow.jsx';
import { memoSelector, useStudio } from '../shared/actionStore.jsx';
import { StudioTextField, TextField } from '../shared/TextField.jsx';
// The evaluators' rules keep their place in the main style sheet (the cascade is as it was).
import '../evaluation/Evaluation.module.css';
import { findPlaceholders, placeholderValue } from './placeholders.js';
import PromptVariantBar from './PromptVariantBar.jsx';
import { isBlank, variantStatusMap } from './variants.js';
import styles from './Prompt.module.css';

// The "Model params" tab is not part of the first frame: its module (the dropdown with it) comes with the
// deferred chunk, which the studio fetches once it has been drawn, or when the tab is first chosen if that
// comes first.
let LoadedParamsTab = null;
export const loadParamsTab = () => import('./ParamsTab.jsx').then((m) => {
  LoadedParamsTab = m.default;
  return m;
});
const LazyParamsTab = lazy(loadParamsTab);

// Once the module is there the tab draws at once; the choice is made at mount, so the tab's fields are
// never replaced while it shows.
function ParamsTab(props) {
  const [Loaded] = useState(() => LoadedParamsTab);
  if (Loaded) return <Loaded {...props} />;
  return (
    <Suspense fallback={null}>
      <LazyParamsTab {...props} />
    </Suspense>
  );
}

// The variant bar changes with the run (statuses, the in-flight lock) and the editor; it reads both itself.
export const VariantBarContext = createContext(null);

// Reads the variants as stored (labels and ids: what the bar shows) and whether the editor text is blank, so a
// key typed into the prompt does not re-render the bar; the statuses are worked out once per job list.
// A variant added or chosen in the bar is one to write in: each asks `focusRequests` for the prompt box.
const ConnectedVariantBar = memo(function ConnectedVariantBar({ focusRequests }) {
  const { jobsStore, executingStore, onSelect, onAdd, onAddBlank, ...props } = useContext(VariantBarContext);
  const choices = useMemo(() => {
    const thenWrite = (choose) => (...args) => {
      choose(...args);
      focusRequests.set((n) => n + 1);
    };
    return { onSelect: thenWrite(onSelect), onAdd: thenWrite(onAdd), onAddBlank: thenWrite(onAddBlank) };
  }, [focusRequests, onSelect, onAdd, onAddBlank]);
  const variants = useStudio((s) => s.editor.variants);
  const activeVariantId = useStudio((s) => s.editor.activeId);
  const activeBlank = useStudio((s) => isBlank(s.editor.prompt));
  const selectStatuses = useCallback((jobs) => variantStatusMap(variants, jobs), [variants]);
  const variantStatus = useStoreValue(jobsStore, selectStatuses);
  const isExecuting = useStore(executingStore);
  return (
    <PromptVariantBar
      {...props}
      {...choices}
      variants={variants}
      activeVariantId={activeVariantId}
      activeBlank={activeBlank}
      variantStatus={variantStatus}
      isExecuting={isExecuting}
    />
  );
});

const ASSISTANT_BUTTONS = [
  { id: 'compose', label: 'Compose', icon: 'pi pi-sparkles', always: true,
    tooltip: 'Generate a prompt from a task description (Compose with AI)' },
  { id: 'optimize', label: 'Optimize', icon: 'pi pi-bolt', tooltip: 'Rewrite the prompt for a target model or refine surgically' },
  { id: 'coach', label: 'Coach', icon: 'pi pi-comments', tooltip: 'Get suggestions from Quill Assistant' },
  { id: 'translate', label: 'Translate', icon: 'pi pi-language', tooltip: "Rewrite the prompt for a different provider's syntax" },
  { id: 'variations', label: 'Variations', icon: 'pi pi-clone',
    tooltip: 'Produce up to 5 rewritten variants of this prompt along user-described axes' },
];

// The assistant buttons change only when the editor text turns blank or stops being blank.
const AssistantButtons = memo(function AssistantButtons({ onAssistant }) {
  const blank = useStudio((s) => isBlank(s.editor.prompt));
  return (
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
  );
});

// The one part of the tab that follows every key. A focus request puts the focus in it with the caret at the
// end, once the text of the variant asked for is in (a new value puts the caret at its end too, should the
// request be drawn before the text).
function PromptField({ setPrompt, focusRequests }) {
  const prompt = useStudio((s) => s.editor.prompt);
  const request = useStore(focusRequests);
  const served = useRef(request);
  const ref = useRef(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (served.current === request || !area) return;
    served.current = request;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  }, [request]);
  return (
    <TextField
      multiline
      ref={ref}
      id="prompt-main"
      className={styles.promptArea}
      value={prompt}
      onText={setPrompt}
    />
  );
}

function PromptTab({ editor, onAssistant }) {
  const [focusRequests] = useState(() => createStore(0));
  return (
    <div className={styles.tabBody}>
      <div className={styles.promptHeader}>
        <label htmlFor="prompt-main" className={styles.fieldLabel}>{'{{name}} placeholders supported'}</label>
        {onAssistant && <AssistantButtons onAssistant={onAssistant} />}
      </div>
      <ConnectedVariantBar focusRequests={focusRequests} />
      <PromptField setPrompt={editor.setPrompt} focusRequests={focusRequests} />
    </div>
  );
}

// One value field, reading its own value: a key re-renders this field alone.
const ValueField = memo(function ValueField({ name, onValue }) {
  const select = useCallback((s) => placeholderValue(s.placeholderValues, name) ?? '', [name]);
  const onText = useCallback((text) => onValue(name, text), [name, onValue]);
  return (
    <div className={styles.valueField}>
      <label htmlFor={`ph-${name}`}>{name}</label>
      <StudioTextField id={`ph-${name}`} select={select} onText={onText} />
    </div>
  );
});

// The names change with the editor text only; a value typed in leaves the list as it is.
const selectPlaceholderNames = memoSelector((s) => [s.editor.prompt], findPlaceholders);

function ValuesTab({ onValue }) {
  const names = useStudio(selectPlaceholderNames);
  return (
    <div className={styles.scrollBody}>
      <p className={styles.note}>{'Values for {{name}} placeholders detected in the Prompt tab.'}</p>
      {names.length === 0 ? (
        <p className={styles.note}>{'No placeholders yet. Add {{name}} tokens in the Prompt tab to fill them here.'}</p>
      ) : (
        <div className={styles.valuesGrid}>
          {names.map((name) => <ValueField key={name} name={name} onValue={onValue} />)}
        </div>
      )}
    </div>
  );
}

function SelectionTab({ labelOf }) {
  const selectedModels = useStudio((s) => s.selectedModels);
  return (
    <div className={styles.scrollBody}>
      <p className={styles.note}>Selected {selectedModels.length} model(s). Outputs appear in Response.</p>
      <ul className={styles.selectionList}>
        {selectedModels.map((key) => <li key={key}>{labelOf(key)}</li>)}
      </ul>
    </div>
  );
}

// The editor's four tabs. The tab view keeps the chosen tab itself and starts on "Prompt" whenever it mounts.
// `editor` and `parameters` are the actions of useEditor and useModelParameters; each tab reads the state it
// shows, so a key typed in the prompt re-renders the tabs that show the prompt and nothing else.
function PromptEditor({ editor, parameters, labelOf, onAssistant }) {
  return (
    <TabRow className={styles.editorTabs}>
      <TabPanel header="Prompt">
        <PromptTab editor={editor} onAssistant={onAssistant} />
      </TabPanel>
      <TabPanel header="Values">
        <ValuesTab onValue={editor.setPlaceholderValue} />
      </TabPanel>
      <TabPanel header="Selection">
        <SelectionTab labelOf={labelOf} />
      </TabPanel>
      <TabPanel header="Model params">
        <ParamsTab parameters={parameters} />
      </TabPanel>
    </TabRow>
  );
}

export default memo(PromptEditor);
