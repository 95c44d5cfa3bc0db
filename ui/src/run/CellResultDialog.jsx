import { Dialog } from 'primereact/dialog';
import styles from './Run.module.css';

// The expanded grid cell: its job's error or full output, as text.
export default function CellResultDialog({ cell, variants, jobs, modelLabel, onClose }) {
  const visible = !!cell;
  const variant = cell ? variants.find((v) => v.id === cell.variantId) : undefined;
  const job = cell ? jobs.find((j) => j.variantId === cell.variantId && j.key === cell.modelKey) : undefined;
  const header = variant ? `${variant.label} · ${modelLabel(cell.modelKey)}` : 'Result';
  let body;
  if (!job) body = <p>No data for this cell.</p>;
  else if (job.error) body = <pre className={styles.dialogError}>{job.error}</pre>;
  else body = <pre className={styles.dialogPre}>{job.outputText || '(no output)'}</pre>;
  return (
    <Dialog header={header} visible={visible} style={{ width: 'min(64rem, 96vw)' }} onHide={onClose} draggable={false}>
      {visible && body}
    </Dialog>
  );
}
