import { memo } from 'react';
import { TopActionButton } from '../studio/WindowChrome.jsx';
import { useStudio } from '../studio/studioStore.jsx';
import { saveButtonTitle } from './studioState.js';

// The header's "Save Scenario" and "Reset". Reads the prompt itself, so typing re-renders these two only.
export default memo(function ScenarioHeaderButtons({ onSave, onReset }) {
  const blank = useStudio((s) => s.editor.prompt.trim() === '');
  const loaded = useStudio((s) => !!s.loadedScenarioId);
  return (
    <>
      <TopActionButton
        icon="pi pi-save"
        label="Save Scenario"
        title={saveButtonTitle(blank ? '' : 'x', loaded)}
        disabled={blank}
        onClick={onSave}
      />
      <TopActionButton icon="pi pi-times" label="Reset" onClick={onReset} />
    </>
  );
});
