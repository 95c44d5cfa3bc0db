import { Button } from 'primereact/button';
import { memo } from 'react';
import { useStore } from '../shared/valueStore.js';
import { countRunnableVariants, runButtonLabel } from './runPlan.js';
import { isBlank } from '../prompt/variants.js';
import { memoSelector, useStudio } from '../shared/actionStore.jsx';
import { selectCurrentVariants } from '../prompt/selectors.js';

const selectRunnableCount = memoSelector((s) => [selectCurrentVariants(s)], countRunnableVariants);
import styles from './Run.module.css';

// Reads the in-flight flag and the counts itself, so starting a run or typing a key re-renders the button,
// not the studio.
function RunButton({ executingStore, onRun, className }) {
  const executing = useStore(executingStore);
  const variantCount = useStudio(selectRunnableCount);
  const modelCount = useStudio((s) => s.selectedModels.length);
  const promptBlank = useStudio((s) => isBlank(s.editor.prompt));
  return (
    <Button
      className={`${className || ''} ${styles.runButton}`}
      icon="pi pi-bolt"
      label={runButtonLabel(executing, variantCount, modelCount)}
      loading={executing}
      disabled={executing || modelCount === 0 || promptBlank}
      onClick={onRun}
    />
  );
}

export default memo(RunButton);
