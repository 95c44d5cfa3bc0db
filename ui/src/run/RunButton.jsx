import { Button } from 'primereact/button';
import styles from './Run.module.css';

export default function RunButton({ label, disabled, executing, onRun, className }) {
  return (
    <Button
      className={`${className || ''} ${styles.runButton}`}
      icon="pi pi-bolt"
      label={label}
      loading={executing}
      disabled={disabled}
      onClick={onRun}
    />
  );
}
