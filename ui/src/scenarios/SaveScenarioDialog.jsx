import { Button } from 'primereact/button';
import { useCallback, useRef } from 'react';
import StudioDialog from '../shared/StudioDialog.jsx';
import { TextField } from '../shared/TextField.jsx';
import styles from './Scenarios.module.css';

// The name field mounts with each opening (the dialog's content does); the focus it opens with selects the
// name it holds, taken from the prompt, so a typed name replaces it. A later focus (a click) places the caret.
function NameField(props) {
  const opened = useRef(false);
  const onFocus = useCallback((e) => {
    if (opened.current) return;
    opened.current = true;
    e.target.select();
  }, []);
  return <TextField id="s-name" autoFocus onFocus={onFocus} {...props} />;
}

// The save form of a new scenario; the studio owns the form and the save. Enter in a field presses "Save".
export default function SaveScenarioDialog({ visible, form, promptBlank, onChange, onSave, onHide }) {
  const onName = useCallback((name) => onChange({ name }), [onChange]);
  const onDescription = useCallback((description) => onChange({ description }), [onChange]);
  const onTags = useCallback((tags) => onChange({ tags }), [onChange]);
  const footer = (
    <>
      <Button label="Cancel" text onClick={onHide} />
      <Button label="Save" icon="pi pi-check" disabled={promptBlank} onClick={onSave} />
    </>
  );
  return (
    <StudioDialog
      header="Save Scenario"
      visible={visible}
      style={{ width: 'min(480px, 95vw)' }}
      onHide={onHide}
      footer={footer}
      onEnter={onSave}
      enterDisabled={promptBlank}
    >
      <div className={styles.field}>
        <label htmlFor="s-name">Name</label>
        <NameField value={form.name} onText={onName} />
      </div>
      <div className={styles.field}>
        <label htmlFor="s-desc">Description</label>
        <TextField id="s-desc" value={form.description} onText={onDescription} />
      </div>
      <div className={styles.field}>
        <label htmlFor="s-tags">Tags (comma-separated)</label>
        <TextField id="s-tags" value={form.tags} onText={onTags} />
      </div>
    </StudioDialog>
  );
}
