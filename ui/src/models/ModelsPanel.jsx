import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { memo } from 'react';
import { useStore } from '../shared/valueStore.js';
import { modalityLabel } from './modelKey.js';
import styles from './Models.module.css';
import { TextField } from '../shared/TextField.jsx';

export const ModelsPanelActions = memo(function ModelsPanelActions({ count, addDisabled, onAdd }) {
  return (
    <div className={styles.headerActions}>
      <Button
        icon="pi pi-plus"
        rounded
        text
        size="small"
        className={styles.iconAction}
        title="Add model"
        aria-label="Add model"
        disabled={addDisabled}
        onClick={onAdd}
      />
      <span className={styles.count}>{count}</span>
    </div>
  );
});

const ModelRow = memo(function ModelRow({ row, label, checked, disabled, removing, onToggle, onEdit, onRemove }) {
  const { saved } = row;
  const inputId = `model-${row.savedId}`;
  const imageLike = saved.modality === 'image' || saved.modality === 'video';
  return (
    <div className={checked ? `${styles.row} ${styles.rowSelected}` : styles.row} data-model-key={row.key}>
      <label
        htmlFor={inputId}
        className={disabled ? `${styles.rowMain} ${styles.rowMainDisabled}` : styles.rowMain}
      >
        <Checkbox inputId={inputId} checked={checked} disabled={disabled} onChange={() => onToggle(row.key)} />
        <span className={styles.rowText}>
          <span className={styles.rowName}>{row.label}</span>
          <span className={styles.rowProvider}>{row.providerName}</span>
          <span className={styles.badges}>
            <span className={styles.badge}>{modalityLabel(saved.modality)}</span>
            {saved.referenceImage && imageLike && <span className={styles.badgeAccent}>ref img</span>}
            {saved.referenceAudio && saved.modality === 'audio_music' && (
              <span className={styles.badgeAccent}>ref audio</span>
            )}
            {saved.acceptsFileAttachments && (
              <span className={styles.badgeMuted} title="Accepts file attachments">files</span>
            )}
          </span>
          <span className={styles.rowKey}>{label}</span>
        </span>
      </label>
      <div className={styles.rowButtons}>
        {/* Plain buttons: every row re-renders when a run starts or ends. */}
        <button
          type="button"
          className={styles.rowButton}
          aria-label={`Edit ${saved.displayName}`}
          title="Edit"
          disabled={disabled}
          onClick={() => onEdit(saved)}
        >
          <i className="pi pi-pencil" aria-hidden="true" />
        </button>
        <button
          type="button"
          className={`${styles.rowButton} ${styles.rowButtonDanger}`}
          aria-label={`Remove ${saved.displayName}`}
          aria-busy={removing || undefined}
          title="Remove"
          disabled={disabled || removing}
          onClick={() => onRemove(saved.id, row.key)}
        >
          <i className={removing ? 'pi pi-spin pi-spinner' : 'pi pi-trash'} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
});

export const ModelsPanelBody = memo(function ModelsPanelBody({
  rows, selected, search, onSearch, executingStore, labelOf, onToggle, onEdit, onRemove, removing,
}) {
  const executing = useStore(executingStore);
  return (
    <>
      <TextField
        className={styles.search}
        placeholder="Search saved models"
        value={search}
        onText={onSearch}
      />
      <div className={styles.note}>Add models you use often. Selection is filtered by modality and reference options.</div>
      <div className={styles.modelSelectionList}>
        {rows.length === 0 && (
          <div className={styles.empty}>No saved models yet. Use + to add a provider model and set its modality.</div>
        )}
        {rows.map((row) => (
          <ModelRow
            key={row.savedId}
            row={row}
            label={labelOf(row.key)}
            checked={selected.includes(row.key)}
            disabled={executing}
            removing={!!removing && removing.has(row.savedId)}
            onToggle={onToggle}
            onEdit={onEdit}
            onRemove={onRemove}
          />
        ))}
      </div>
    </>
  );
});
