import { memo } from 'react';
import StudioDialog from '../shared/StudioDialog.jsx';
import { useStore } from '../shared/valueStore.js';
import OutputCard from '../run/OutputCard.jsx';
import styles from './Compare.module.css';

export function evalText(job) {
  if (!job.eval) return 'N/A';
  return job.eval.passed ? 'Passed' : 'Failed';
}

function Body({ job }) {
  if (job.outputAssets && job.outputAssets.length > 0) {
    return job.outputAssets.map((asset, i) => <OutputCard key={`${i}:${asset.url}`} asset={asset} index={i} />);
  }
  if (job.status === 'failed') return <pre className={styles.pre}>{job.error || 'Error'}</pre>;
  return <pre className={styles.pre}>{job.outputText || '—'}</pre>;
}

// Every job of the run side by side, in list order. Drawn again only when its own properties or the jobs
// change, not with the dialogs beside it (an export's flag, the save form).
export default memo(function CompareDialog({ visible, jobsStore, modelLabel, onHide }) {
  const jobs = useStore(jobsStore);
  return (
    <StudioDialog header="Compare Results" visible={visible} style={{ width: 'min(60rem, 95vw)' }} onHide={onHide}>
      <div className={styles.cards} data-testid="compare-cards">
        {jobs.map((job, i) => (
          <div key={`${i}:${job.variantId ?? ''}:${job.key}`} className={styles.card} data-status={job.status}>
            <div className={styles.label}>{modelLabel(job.key)}</div>
            <div className={styles.meta}>
              <span>Status: {job.status}</span>
              {typeof job.latencyMs === 'number' && <span>Latency: {job.latencyMs} ms</span>}
              <span>Eval: {evalText(job)}</span>
            </div>
            <Body job={job} />
          </div>
        ))}
      </div>
    </StudioDialog>
  );
});
