import { memo, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { Splitter, SplitterPanel } from 'primereact/splitter';
import { EDITOR_SPLIT_KEY, FAL_SPLIT_KEY, dropInvalidSplitterState } from '../splitterState.js';
import { editorPaneMinHeight } from './paneClamp.js';
import styles from '../StudioFrame.module.css';

// The field the editor pane must keep in view, and the response pane's least height in pixels.
const PROMPT_FIELD = '#prompt-main';
const RESPONSE_MIN_PX = 84;

// A press on a gutter starts a resize, never a text selection across the panes.
function keepGutterPressFromSelecting(event) {
  if (event.button === 0 && event.target instanceof Element && event.target.closest('.p-splitter-gutter')) {
    event.preventDefault();
  }
}

const px = (text) => {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : 0;
};

// Holds the editor pane tall enough for its prompt field whatever share of the height was stored: measured again
// when the window, the pane or anything beside the field changes size, and when the field comes and goes (tabs).
function useEditorPaneMin(splitterRef) {
  const [minHeight, setMinHeight] = useState(0);
  const measure = useCallback(() => {
    const root = splitterRef.current?.getElement?.();
    const pane = root?.firstElementChild;
    const field = pane?.querySelector(PROMPT_FIELD);
    if (!root || !pane || !field) return;
    const scroller = field.closest('.p-tabview-panels') ?? pane;
    const gutter = root.querySelector(':scope > .p-splitter-gutter');
    const next = editorPaneMinHeight({
      paneHeight: pane.getBoundingClientRect().height,
      overflow: scroller.scrollHeight - scroller.clientHeight,
      fieldHeight: field.getBoundingClientRect().height,
      fieldMin: px(getComputedStyle(field).minHeight),
      splitterHeight: root.getBoundingClientRect().height,
      gutter: gutter ? gutter.getBoundingClientRect().height : 0,
      responseMin: RESPONSE_MIN_PX,
    });
    setMinHeight((current) => (Math.abs(current - next) <= 1 ? current : next));
  }, [splitterRef]);

  useLayoutEffect(() => {
    const root = splitterRef.current?.getElement?.();
    const pane = root?.firstElementChild;
    if (!root || !pane || typeof ResizeObserver === 'undefined') return undefined;
    let watched = [];
    const sizes = new ResizeObserver(measure);
    const watch = () => {
      const field = pane.querySelector(PROMPT_FIELD);
      const next = field ? [root, pane, ...field.parentElement.children] : [root, pane];
      if (next.length === watched.length && next.every((el, i) => el === watched[i])) return;
      sizes.disconnect();
      next.forEach((el) => sizes.observe(el));
      watched = next;
      measure();
    };
    const tree = new MutationObserver(watch);
    tree.observe(pane, { childList: true, subtree: true });
    watch();
    return () => {
      tree.disconnect();
      sizes.disconnect();
    };
  }, [splitterRef, measure]);
  return minHeight;
}

// The editor above the response panel, with the fal.ai inputs beside the editor while a fal.ai model is selected.
function EditorSplitter({ editor, falSplit, falInputs, response }) {
  const splitterRef = useRef(null);
  const editorMin = useEditorPaneMin(splitterRef);
  // Checked on every render so a bad stored value never reaches a splitter that is about to mount.
  dropInvalidSplitterState(EDITOR_SPLIT_KEY);
  if (falSplit) dropInvalidSplitterState(FAL_SPLIT_KEY);
  return (
    <Splitter
      ref={splitterRef}
      className={styles.editorSplitter}
      layout="vertical"
      stateKey={EDITOR_SPLIT_KEY}
      stateStorage="local"
      onMouseDown={keepGutterPressFromSelecting}
    >
      <SplitterPanel className={styles.splitPanelTop} size={58} minSize={28} style={{ minHeight: `${editorMin}px` }}>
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
      <SplitterPanel className={styles.splitPanelBottom} size={42} minSize={18} style={{ minHeight: `${RESPONSE_MIN_PX}px` }}>
        {response}
      </SplitterPanel>
    </Splitter>
  );
}

export default memo(EditorSplitter);
