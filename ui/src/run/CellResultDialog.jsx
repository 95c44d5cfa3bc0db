import StudioDialog from '../shared/StudioDialog.jsx';
import { memo } from 'react';
import { useStore } from '../shared/valueStore.js';
import styles from './Run.module.css';

function CellBody({ cell, jobsStore }) {
  const jobs = useStore(jobsStore);
  const job = jobs.find((j) => j.variantId === cell.variantId && j.key === cell.modelKey);
  if (!job) return <p>No data for this cell.</p>;
  if (job.error) return <pre className={styles.dialogError}>{job.error}</pre>;
  return <pre className={styles.dialogPre}>{job.outputText || '(no output)'}</pre>;
}

// The expanded grid cell: its job's error or full output, as text.
function CellResultDialog({ cell, variants, jobsStore, modelLabel, onClose }) {
  const variant = cell ? variants.find((v) => v.id === cell.variantId) : undefined;
  const header = variant ? `${variant.label} · ${modelLabel(cell.modelKey)}` : 'Result';
  return (
    <StudioDialog header={header} visible={!!cell} style={{ width: 'min(64rem, 96vw)' }} onHide={onClose} draggable={false}>
      {cell && <CellBody cell={cell} jobsStore={jobsStore} />}
    </StudioDialog>
  );
}

export default memo(CellResultDialog);
