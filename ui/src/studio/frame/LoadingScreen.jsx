import { useEffect } from 'react';
import { ProgressSpinner } from 'primereact/progressspinner';
import styles from '../StudioFrame.module.css';

// Reports each load generation it has been shown for, so the studio knows the swap really happened.
export default function LoadingScreen({ generation, onShown }) {
  useEffect(() => {
    if (onShown) onShown(generation);
  }, [generation, onShown]);
  return (
    <div className={styles.loadingContainer}>
      <ProgressSpinner />
      <span>Loading workspace…</span>
    </div>
  );
}
