import { memo } from 'react';
import { Splitter, SplitterPanel } from 'primereact/splitter';
import { EDITOR_SPLIT_KEY, FAL_SPLIT_KEY, dropInvalidSplitterState } from '../splitterState.js';
import styles from '../StudioFrame.module.css';

// The editor above the response panel, with the fal.ai inputs beside the editor while a fal.ai model is selected.
function EditorSplitter({ editor, falSplit, falInputs, response }) {
  // Checked on every render so a bad stored value never reaches a splitter that is about to mount.
  dropInvalidSplitterState(EDITOR_SPLIT_KEY);
  if (falSplit) dropInvalidSplitterState(FAL_SPLIT_KEY);
  return (
    <Splitter className={styles.editorSplitter} layout="vertical" stateKey={EDITOR_SPLIT_KEY} stateStorage="local">
      <SplitterPanel className={styles.splitPanelTop} size={58} minSize={28}>
        <div className={styles.splitPanelTopStack}>
          {falSplit ? (
            <Splitter
              className={styles.promptFalHSplit}
              layout="horizontal"
              stateKey={FAL_SPLIT_KEY}
              stateStorage="local"
            >
              <SplitterPanel className={styles.splitPanelTabsOnly} size={75} minSize={40}>
                {editor}
              </SplitterPanel>
              <SplitterPanel className={styles.splitPanelFalColumn} size={25} minSize={12}>
                <div className={styles.falHintsAboveResponse} role="region" aria-label="fal.ai inputs">
                  {falInputs}
                </div>
              </SplitterPanel>
            </Splitter>
          ) : (
            editor
          )}
        </div>
      </SplitterPanel>
      <SplitterPanel className={styles.splitPanelBottom} size={42} minSize={18}>
        {response}
      </SplitterPanel>
    </Splitter>
  );
}

export default memo(EditorSplitter);
