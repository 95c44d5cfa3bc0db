import { useEffect } from 'react';
import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import StudioDialog from '../shared/StudioDialog.jsx';
import { useStore } from '../shared/valueStore.js';
import { EXPORT_FORMATS } from './exportRuns.js';
import { startExportWorker } from './exportFile.js';
import styles from './Compare.module.css';
import StudioDropdown from '../shared/StudioDropdown.jsx';

const OPTIONS = [
  ['includePrompts', 'Include prompts (template + compiled)'],
  ['includeModelParams', 'Include model params'],
  ['includeRawOutput', 'Include raw output payload'],
  ['includeRatings', 'Include ratings (if available)'],
];

export default function ExportDialog({
  visible, format, options, exporting, jobsStore, onFormat, onOption, onExport, onHide,
}) {
  const jobs = useStore(jobsStore);
  // The worker that makes the export files starts with the dialog's first open and is kept.
  useEffect(() => {
    if (visible) startExportWorker();
  }, [visible]);
  const footer = (
    <>
      <Button label="Cancel" text disabled={exporting} onClick={onHide} />
      <Button
        className={styles.exportButton}
        label={exporting ? 'Exporting…' : 'Export'}
        icon={exporting ? 'pi pi-spin pi-spinner' : 'pi pi-download'}
        disabled={exporting || jobs.length === 0}
        onClick={onExport}
      />
    </>
  );
  return (
    <StudioDialog
      header="Export Outputs"
      visible={visible}
      style={{ width: 'min(560px, 95vw)' }}
      closable={!exporting}
      onHide={onHide}
      footer={footer}
    >
      <div className={styles.field}>
        <label htmlFor="export-format">Format</label>
        <StudioDropdown inputId="export-format" value={format} options={EXPORT_FORMATS} onChange={(e) => onFormat(e.value)} />
      </div>
      {OPTIONS.map(([key, label]) => (
        <div key={key} className={styles.check}>
          <Checkbox inputId={`export-${key}`} checked={!!options[key]} onChange={(e) => onOption(key, !!e.checked)} />
          <label htmlFor={`export-${key}`}>{label}</label>
        </div>
      ))}
      <div className={styles.hint}>Exports current session runs from this Prompt Studio view.</div>
    </StudioDialog>
  );
}
