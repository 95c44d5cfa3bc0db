import { Button } from 'primereact/button';
import { memo } from 'react';
import { filterScenarios } from './studioState.js';
import styles from './Scenarios.module.css';
import { TextField } from '../shared/TextField.jsx';

export const ScenariosPanelActions = memo(function ScenariosPanelActions({ onNew }) {
  return (
    <Button
      icon="pi pi-plus"
      rounded
      text
      size="small"
      title="New scenario — clear prompt and studio state"
      aria-label="New scenario — clear prompt and studio state"
      onClick={onNew}
    />
  );
});

export const ScenariosPanelBody = memo(function ScenariosPanelBody({
  scenarios, filter, loadedId, onFilter, onLoad, onDelete,
}) {
  const listed = filterScenarios(scenarios, filter);
  return (
    <>
      <TextField
        className={styles.filter}
        placeholder="Filter scenarios"
        value={filter}
        onText={onFilter}
      />
      <div className={styles.list}>
        {listed.length === 0 && <div className={styles.empty}>No scenarios match.</div>}
        {listed.map((s) => (
          <div key={s.scenario_id} className={styles.row} data-scenario-id={s.scenario_id}>
            <button
              type="button"
              className={s.scenario_id === loadedId ? `${styles.rowButton} ${styles.rowActive}` : styles.rowButton}
              onClick={() => onLoad(s)}
            >
              <span className={styles.badge}>SCN</span>
              <span className={styles.rowText}>
                <span className={styles.rowName}>{s.name}</span>
                {s.description ? <span className={styles.rowDesc}>{s.description}</span> : null}
              </span>
            </button>
            <Button
              icon="pi pi-trash"
              rounded
              text
              severity="danger"
              size="small"
              aria-label={`Delete ${s.name}`}
              onClick={(e) => {
                e.stopPropagation();
                onDelete(s.scenario_id);
              }}
            />
          </div>
        ))}
      </div>
    </>
  );
});
