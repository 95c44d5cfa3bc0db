import { TopActionButton } from '../../shared/WindowChrome.jsx';

// The header's action group: what the screen puts first (the update pill, the account items), "Settings" when
// it can be opened, then the scenario buttons: `scenarioActions`, or "Save Scenario" and "Reset" drawn from
// their { onClick, disabled, title }.
export default function HeaderActions({ children, onOpenSettings, scenarioActions, saveScenario, reset }) {
  return (
    <>
      {children}
      {onOpenSettings && <TopActionButton icon="pi pi-cog" label="Settings" onClick={onOpenSettings} />}
      {scenarioActions ?? (
        <>
          <TopActionButton
            icon="pi pi-save"
            label="Save Scenario"
            title={saveScenario?.title}
            disabled={saveScenario?.disabled}
            onClick={saveScenario?.onClick}
          />
          <TopActionButton
            icon="pi pi-times"
            label="Reset"
            title={reset?.title}
            disabled={reset?.disabled}
            onClick={reset?.onClick}
          />
        </>
      )}
    </>
  );
}
