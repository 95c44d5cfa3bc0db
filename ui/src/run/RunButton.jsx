import { Button } from 'primereact/button';
import { memo } from 'react';
import { useStore } from './store.js';
import { runButtonLabel } from './runPlan.js';
import styles from './Run.module.css';

// Reads the in-flight flag itself, so starting and ending a run re-renders the button, not the studio.
function RunButton({ executingStore, variantCount, modelCount, promptBlank, onRun, className }) {
  const executing = useStore(executingStore);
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
