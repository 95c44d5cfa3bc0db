import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { modalityOptions } from '../models/modelKey.js';
import StudioDialog from '../shared/StudioDialog.jsx';
import styles from './Providers.module.css';
import StudioDropdown from '../shared/StudioDropdown.jsx';

function Check({ id, label, checked, onChange }) {
  return (
    <div className={styles.checkRow}>
      <Checkbox inputId={id} checked={checked} onChange={(e) => onChange(!!e.checked)} />
      <label htmlFor={id}>{label}</label>
    </div>
  );
}

// The dialog appears at once: its zoom and the mask's fade repainted the whole window for every frame while the
// catalogue loaded and the model list opened.
const NO_TRANSITION = { disabled: true };

// A long catalogue draws only the rows in view (the drop-down turns this on for long lists alone).
const ROWS = { itemSize: 38 };

// The model list opens without its fade too. Its scroller measures itself before it draws the first rows, so
// for one frame it has none: that frame shows a blank row rather than the "no options" text, which stays for
// a list (or a search) that is really empty.
const emptyUnlessReally = (panel) => (panel.visibleOptions && panel.visibleOptions.length > 0 ? '\u00a0' : null);

// Add a model from the provider's live catalogue, or edit a saved entry. While `saving`, the save button is
// busy and refuses presses.
export default function SavedModelDialog({
  visible, editing, form, providers, catalog, options, saving = false, onProviderChange, onChange, onSave, onHide,
}) {
  const footer = (
    <>
      <Button label="Cancel" text onClick={onHide} />
      <Button
        label={editing ? 'Save changes' : 'Save'}
        icon="pi pi-check"
        loading={saving}
        disabled={saving}
        onClick={onSave}
      />
    </>
  );
  const imageLike = form.modality === 'image' || form.modality === 'video';
  return (
    <StudioDialog
      header={editing ? 'Edit model' : 'Add model to list'}
      visible={visible}
      style={{ width: 'min(520px, 95vw)' }}
      onHide={onHide}
      footer={footer}
      draggable={false}
      transitionOptions={NO_TRANSITION}
      maskClassName={styles.stillMask}
    >
      <div className={styles.form}>
        <div className={styles.field}>
          <label htmlFor="add-prov">Provider</label>
          <StudioDropdown
            inputId="add-prov"
            value={form.providerId || null}
            options={providers}
            optionLabel="name"
            optionValue="id"
            placeholder="Select provider"
            autoFocus
            onChange={(e) => onProviderChange(e.value)}
          />
        </div>
        <div className={styles.field}>
          <label htmlFor="add-model">Model (search)</label>
          {catalog.loading && <span className={styles.loading}>Loading catalog…</span>}
          <StudioDropdown
            inputId="add-model"
            value={form.modelId ?? null}
            options={options}
            optionLabel="label"
            optionValue="value"
            filter
            filterBy="label,value"
            filterInputAutoFocus
            showClear
            placeholder="Type to search models"
            disabled={!form.providerId || catalog.loading}
            virtualScrollerOptions={ROWS}
            transitionOptions={NO_TRANSITION}
            emptyMessage={emptyUnlessReally}
            emptyFilterMessage={emptyUnlessReally}
            onChange={(e) => onChange({ modelId: e.value ?? null })}
          />
          {catalog.error && (
            <div className={styles.alert} role="alert">
              <strong>Couldn&apos;t load models from this provider</strong>
              {catalog.error}
            </div>
          )}
        </div>
        <div className={styles.field}>
          <label htmlFor="add-modality">Output type</label>
          <StudioDropdown
            inputId="add-modality"
            value={form.modality}
            options={modalityOptions}
            optionLabel="label"
            optionValue="value"
            onChange={(e) => onChange({ modality: e.value, referenceImage: false, referenceAudio: false })}
          />
        </div>
        {imageLike && (
          <Check
            id="add-refimg"
            label="Uses reference image (image-to-image / video frame)"
            checked={form.referenceImage}
            onChange={(v) => onChange({ referenceImage: v })}
          />
        )}
        {form.modality === 'audio_music' && (
          <Check
            id="add-refaud"
            label="Uses reference audio clip"
            checked={form.referenceAudio}
            onChange={(v) => onChange({ referenceAudio: v })}
          />
        )}
        <Check
          id="add-files"
          label="Model accepts file attachments"
          checked={form.acceptsFileAttachments}
          onChange={(v) => onChange({ acceptsFileAttachments: v })}
        />
      </div>
    </StudioDialog>
  );
}
