import { memo } from 'react';
import { TopActionButton } from '../shared/WindowChrome.jsx';
import { useStudio } from '../shared/actionStore.jsx';
import { saveButtonTitle } from './studioState.js';

// The header's "Save Scenario" and "Reset". They read the prompt themselves, and redraw only when the
// button's enabling or title changes, never the studio around them.
export default memo(function ScenarioHeaderButtons({ onSave, onReset }) {
  const blank = useStudio((s) => s.editor.prompt.trim() === '');
  const title = useStudio((s) => saveButtonTitle(s.editor.prompt, !!s.loadedScenarioId));
  return (
    <>
      <TopActionButton
        icon="pi pi-save"
        label="Save Scenario"
        title={title}
        disabled={blank}
        onClick={onSave}
      />
      <TopActionButton icon="pi pi-times" label="Reset" onClick={onReset} />
    </>
  );
});
