import { Button } from 'primereact/button';
import { memo } from 'react';
import { useStore } from '../shared/valueStore.js';
import OutputCard from './OutputCard.jsx';
import VariantModelMatrix from './VariantModelMatrix.jsx';
import styles from './Run.module.css';

const EVAL_TEXT = {
  passed: ['Passed', 'All eval rules passed against this response.'],
  failed: ['Failed', 'One or more eval rules failed against this response.'],
  none: ['No rules set',
    'No evaluation rules are set for this scenario. Add rules in the Selection / Model params tabs to grade '
      + 'responses automatically.'],
};

function tabClass(job, active) {
  let status = styles.resultTabFailed;
  if (job.status === 'running') status = styles.resultTabRunning;
  else if (job.status === 'completed') status = styles.resultTabCompleted;
  return `${styles.resultTab} ${status} ${active ? styles.resultTabActive : ''}`;
}

function JobBody({ job }) {
  if (job.status === 'failed') return <pre className={`${styles.pre} ${styles.error}`}>{job.error || 'Error'}</pre>;
  if (job.outputAssets && job.outputAssets.length > 0) {
    return (
      <>
        <div className={styles.cards}>
          {job.outputAssets.map((asset, i) => (
            <OutputCard key={`${i}:${asset.url}`} asset={asset} index={i} />
          ))}
        </div>
        {job.outputText && job.outputText.trim() !== '' && <pre className={styles.pre}>{job.outputText}</pre>}
      </>
    );
  }
  return <pre className={styles.pre}>{job.outputText}</pre>;
}

const ResultTab = memo(function ResultTab({ job, active, label, onActivate }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={active}
      className={tabClass(job, active)}
      data-status={job.status}
      onClick={() => onActivate(job.key)}
    >
      {label}
    </button>
  );
});

function OneVariantView({ jobs, activeResultKey, onActivate, modelLabel }) {
  if (jobs.length === 0) return <p className={styles.empty}>Run a prompt to see the model response here.</p>;
  const shown = jobs.find((j) => j.key === activeResultKey) || jobs[0];
  const evalState = shown.eval ? (shown.eval.passed ? 'passed' : 'failed') : 'none';
  return (
    <>
      <div className={styles.resultTabs} role="tablist" aria-label="Results">
        {jobs.map((job, i) => (
          <ResultTab
            // Keys repeat across variants of a restored scenario, so the position is part of the key.
            key={`${i}:${job.key}`}
            job={job}
            active={job === shown}
            label={modelLabel(job.key)}
            onActivate={onActivate}
          />
        ))}
      </div>
      <dl className={styles.jobMeta}>
        <div><dt>Status</dt><dd data-field="status">{shown.status}</dd></div>
        {typeof shown.latencyMs === 'number' && (
          <div><dt>Latency</dt><dd data-field="latency">{shown.latencyMs} ms</dd></div>
        )}
        <div title={EVAL_TEXT[evalState][1]}><dt>Evaluation</dt><dd data-field="evaluation">{EVAL_TEXT[evalState][0]}</dd></div>
      </dl>
      <JobBody job={shown} />
    </>
  );
}

// Subscribes to the job list itself, so an answer re-renders this panel and nothing around it; the grid's
// memoised rows and cells then redraw only the cell whose job changed, in the frame after the reply.
function ResponsePanel({
  variants, modelKeys, jobsStore, modelLabel, activeResultKey, onActivate, scenarioHint,
  onExport, onCompare, onExpandCell, onCopyCell, rowHead,
}) {
  const jobs = useStore(jobsStore);
  return (
    <div className={styles.panel}>
      <div className={styles.titleRow}>
        <span className={styles.title}>Response</span>
        <Button label="Export" icon="pi pi-download" size="small" outlined disabled={jobs.length === 0 || !onExport} onClick={onExport} />
        <Button label="Compare" icon="pi pi-th-large" size="small" outlined
          disabled={!jobs.some((j) => j.status === 'completed') || !onCompare} onClick={onCompare} />
      </div>
      <div className={styles.hintLine}>{scenarioHint ? `Scenario: ${scenarioHint}` : ' '}</div>
      <div className={styles.body}>
        {variants.length >= 2 ? (
          <VariantModelMatrix
            variants={variants}
            modelKeys={modelKeys}
            jobs={jobs}
            modelLabel={modelLabel}
            onExpandCell={onExpandCell}
            onCopyCell={onCopyCell}
            rowHead={rowHead}
          />
        ) : (
          <OneVariantView jobs={jobs} activeResultKey={activeResultKey} onActivate={onActivate} modelLabel={modelLabel} />
        )}
      </div>
    </div>
  );
}

export default memo(ResponsePanel);
