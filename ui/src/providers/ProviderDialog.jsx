import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { useCallback } from 'react';
import StudioDialog from '../shared/StudioDialog.jsx';
import { TextField } from '../shared/TextField.jsx';
import styles from './Providers.module.css';
import StudioDropdown from '../shared/StudioDropdown.jsx';

// Add or edit a provider. The key field always opens empty: a stored key is never read back.
// While `saving`, "Save" is busy and refuses presses; Enter in a text field presses it (with the same guard).
export default function ProviderDialog({ visible, form, kinds, saving = false, onKindChange, onChange, onSave, onHide }) {
  const editing = form.id !== null && form.id !== undefined;
  const onName = useCallback((name) => onChange({ name }), [onChange]);
  const onKey = useCallback((api_key) => onChange({ api_key }), [onChange]);
  const footer = (
    <>
      <Button label="Cancel" text onClick={onHide} />
      <Button label="Save" icon="pi pi-check" loading={saving} disabled={saving} onClick={onSave} />
    </>
  );
  return (
    <StudioDialog
      header={editing ? 'Edit provider' : 'Add provider'}
      visible={visible}
      style={{ width: 'min(520px, 95vw)' }}
      onHide={onHide}
      footer={footer}
      draggable={false}
      onEnter={onSave}
      enterDisabled={saving}
    >
      <div className={styles.form}>
        <div className={styles.field}>
          <label htmlFor="p-kind">Provider</label>
          <StudioDropdown
            inputId="p-kind"
            value={form.provider_kind}
            options={kinds}
            optionLabel="label"
            optionValue="id"
            placeholder="Select provider"
            autoFocus
            onChange={(e) => onKindChange(e.value)}
          />
          <span className={styles.hint}>Same integrations as quillory-router (fixed API endpoints per provider).</span>
        </div>
        <div className={styles.field}>
          <label htmlFor="p-name">Display name</label>
          <TextField
            id="p-name"
            placeholder="Usually matches the provider name"
            value={form.name}
            onText={onName}
          />
        </div>
        <div className={styles.field}>
          <label htmlFor="p-key">API key (encrypted in local database)</label>
          <TextField
            id="p-key"
            type="password"
            autoComplete="off"
            value={form.api_key}
            onText={onKey}
          />
        </div>
        {editing && (
          <div className={styles.checkRow}>
            <Checkbox
              inputId="p-clear"
              checked={form.clear_api_key}
              onChange={(e) => onChange({ clear_api_key: !!e.checked })}
            />
            <label htmlFor="p-clear">Remove stored API key</label>
          </div>
        )}
      </div>
    </StudioDialog>
  );
}
