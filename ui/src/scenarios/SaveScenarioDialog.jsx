import { Button } from 'primereact/button';
import { InputText } from 'primereact/inputtext';
import { useRef } from 'react';
import StudioDialog from '../shared/StudioDialog.jsx';
import styles from './Scenarios.module.css';

// The name field mounts with each opening (the dialog's content does); the focus it opens with selects the
// name it holds, taken from the prompt, so a typed name replaces it. A later focus (a click) places the caret.
function NameField(props) {
  const opened = useRef(false);
  const onFocus = (e) => {
    if (opened.current) return;
    opened.current = true;
    e.target.select();
  };
  return <InputText id="s-name" autoFocus onFocus={onFocus} {...props} />;
}

// The save form of a new scenario; the studio owns the form and the save. Enter in a field presses "Save".
export default function SaveScenarioDialog({ visible, form, promptBlank, onChange, onSave, onHide }) {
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
        <NameField
          value={form.name}
          onChange={(e) => onChange({ name: e.target.value })}
        />
      </div>
      <div className={styles.field}>
        <label htmlFor="s-desc">Description</label>
        <InputText
          id="s-desc"
          value={form.description}
          onChange={(e) => onChange({ description: e.target.value })}
        />
      </div>
      <div className={styles.field}>
        <label htmlFor="s-tags">Tags (comma-separated)</label>
        <InputText id="s-tags" value={form.tags} onChange={(e) => onChange({ tags: e.target.value })} />
      </div>
    </StudioDialog>
  );
}
