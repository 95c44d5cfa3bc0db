import { Button } from 'primereact/button';
import { memo } from 'react';
import { slotHasPath, slotStatus } from './files.js';
import styles from './Models.module.css';

const OUTPUT_CHIPS = [
  ['outputText', 'Text output'], ['outputImage', 'Image output'], ['outputVideo', 'Video output'], ['outputAudio', 'Audio output'],
];

function SlotBlock({ slot, path, files, onChoose, onClear }) {
  const hasFile = Array.isArray(files) ? files.length > 0 : !!files;
  const status = slotStatus(path, files);
  return (
    <div className={styles.slot} data-slot={slot.fieldName}>
      <span className={styles.slotLabel}>{slot.label}</span>
      <span className={styles.slotHelper}>{slot.helperText}</span>
      <div className={styles.slotActions}>
        <Button
          size="small"
          outlined
          icon="pi pi-folder-open"
          label={hasFile ? 'Change…' : 'Choose file…'}
          onClick={() => onChoose(slot)}
        />
        {(slotHasPath(path) || files) && (
          <Button
            size="small"
            rounded
            text
            icon="pi pi-times"
            title="Clear"
            aria-label={`Clear ${slot.label}`}
            onClick={() => onClear(slot.fieldName)}
          />
        )}
      </div>
      {status.text && (
        <span className={styles.slotStatus} title={status.title || undefined}>{status.text}</span>
      )}
    </div>
  );
}

function FalInputsColumn({ hints, slots, attachmentPaths, attachmentFiles, onChoose, onClear }) {
  return (
    <>
      <div className={styles.falTitle}>fal.ai · inputs</div>
      <div className={styles.chips}>
        {OUTPUT_CHIPS.filter(([flag]) => hints[flag]).map(([flag, text]) => (
          <span key={flag} className={styles.chip}>{text}</span>
        ))}
        {hints.acceptsImages && <span className={styles.chipAccent}>Image input</span>}
        {hints.acceptsFiles && <span className={styles.chipAccent}>File / media input</span>}
      </div>
      {hints.categories.length > 0 && (
        <div className={styles.categories}>Categories: {hints.categories.join(', ')}</div>
      )}
      {slots.map((slot) => (
        <SlotBlock
          key={slot.fieldName}
          slot={slot}
          path={attachmentPaths[slot.fieldName]}
          files={attachmentFiles[slot.fieldName]}
          onChoose={onChoose}
          onClear={onClear}
        />
      ))}
    </>
  );
}

export default memo(FalInputsColumn);
