import styles from '../StudioFrame.module.css';

export function breadcrumbName(scenarioName) {
  return typeof scenarioName === 'string' && scenarioName !== '' ? scenarioName : 'Untitled scenario';
}

export function selectionSummary(selectedModelCount) {
  return selectedModelCount > 0
    ? `Multi-model run · ${selectedModelCount} model(s) selected`
    : 'Select models in the sidebar, then compose your prompt';
}

// Above the editor (the frame's request chrome holds it): the breadcrumb with the loaded scenario's name
// (empty or null: "Untitled scenario"), the selection summary and the Run button (give it studioStyles.sendBtn).
export default function RequestChrome({ scenarioName, selectedModelCount = 0, runButton }) {
  return (
    <>
      <div className={styles.breadcrumb}>
        Prompt Studio <span aria-hidden="true">›</span> <strong>{breadcrumbName(scenarioName)}</strong>
      </div>
      <div className={styles.requestBar}>
        <div className={styles.endpointField}>{selectionSummary(selectedModelCount)}</div>
        {runButton}
      </div>
    </>
  );
}
