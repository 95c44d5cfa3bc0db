import { memo, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { Splitter, SplitterPanel } from 'primereact/splitter';
import { EDITOR_SPLIT_KEY, FAL_SPLIT_KEY, dropInvalidSplitterState, storedSplitterSizes } from '../splitterState.js';
import { dragEndShares, editorPaneMinHeight } from './paneClamp.js';
import styles from '../StudioFrame.module.css';

// The field the editor pane must keep in view, and the response pane's least height in pixels while the split is
// held: never more than its stored share gives it, so a share the user dragged it to comes back as it was.
const PROMPT_FIELD = '#prompt-main';
const RESPONSE_MIN_PX = 84;
const RESPONSE_DEFAULT_SHARE = 42;
// The least shares of the panes (percent): editor and response, then the editor and the fal.ai column.
const EDITOR_MINS = [28, 18];
const FAL_MINS = [40, 12];
// The keys with which the splitter's bar moves (the rest only pass over it).
const RESIZE_KEYS = new Set(['ArrowUp', 'ArrowDown', 'Home', 'End', 'Enter', 'NumpadEnter']);

// A press on a gutter starts a resize, never a text selection across the panes.
function keepGutterPressFromSelecting(event) {
  if (event.button === 0 && event.target instanceof Element && event.target.closest('.p-splitter-gutter')) {
    event.preventDefault();
  }
}

// The gutter of this splitter (not the fal.ai split's inside it) that an event came from, or null.
function ownGutter(event, root) {
  const gutter = event.target instanceof Element ? event.target.closest('.p-splitter-gutter') : null;
  return gutter && gutter.parentElement === root ? gutter : null;
}

// The panes' shares as they show now, in the splitter's own form, so that letting go of the held heights
// moves nothing: the resize that follows starts from what the user sees.
function keepShownShares(root) {
  const height = root.clientHeight;
  if (!(height > 0)) return;
  for (const pane of root.querySelectorAll(':scope > .p-splitter-panel')) {
    pane.style.flexBasis = `calc(${(100 * pane.offsetHeight) / height}% - 4px)`;
  }
}

// Ends a drag past a pane's limit at the limit. The splitter stores and draws the very sizes it hands over here,
// so they are set in place.
function endDragAtLimit(event, element, vertical, mins) {
  const pointer = event.originalEvent;
  if (!element || !pointer || !Number.isFinite(pointer.clientX)) return;
  const box = element.getBoundingClientRect();
  const shares = dragEndShares({
    pointer: vertical ? pointer.clientY : pointer.clientX,
    start: vertical ? box.top : box.left,
    length: vertical ? box.height : box.width,
    sizes: event.sizes,
    mins,
  });
  if (shares) event.sizes.splice(0, 2, ...shares);
}

const px = (text) => {
  const n = Number.parseFloat(text);
  return Number.isFinite(n) ? n : 0;
};

// Holds the editor pane tall enough for its prompt field whatever share of the height was stored: measured again
// when the window, the pane or anything beside the field changes size, and when the field comes and goes (tabs).
// Only while `held`: the split the user drags to is theirs, within the splitter's own limits.
function useEditorPaneMin(splitterRef, held) {
  const [minHeight, setMinHeight] = useState(0);
  const [responseMin, setResponseMin] = useState(RESPONSE_MIN_PX);
  const measure = useCallback(() => {
    const root = splitterRef.current?.getElement?.();
    const pane = root?.firstElementChild;
    const field = pane?.querySelector(PROMPT_FIELD);
    if (!root || !pane || !field) return;
    const scroller = field.closest('.p-tabview-panels') ?? pane;
    const gutter = root.querySelector(':scope > .p-splitter-gutter');
    const height = root.getBoundingClientRect().height;
    const share = storedSplitterSizes(EDITOR_SPLIT_KEY)?.[1] ?? RESPONSE_DEFAULT_SHARE;
    const shareHeight = Math.floor((share * height) / 100 - (gutter ? gutter.getBoundingClientRect().height : 0));
    if (height > 0) setResponseMin(Math.max(0, Math.min(RESPONSE_MIN_PX, shareHeight)));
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
    if (!held || !root || !pane || typeof ResizeObserver === 'undefined') return undefined;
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
  }, [splitterRef, measure, held]);
  return held ? [minHeight, responseMin] : [0, 0];
}

// The editor above the response panel, with the fal.ai inputs beside the editor while a fal.ai model is selected.
// The split it mounts with (stored, or the default) is held so that both panes stay usable at the window's size;
// from the user's first move of the bar (pointer or keys) the splitter's own limits alone hold, and a pane
// smaller than its content scrolls.
function EditorSplitter({ editor, falSplit, falInputs, response }) {
  const splitterRef = useRef(null);
  const [held, setHeld] = useState(true);
  const [editorMin, responseMin] = useEditorPaneMin(splitterRef, held);
  const letGo = useCallback((event) => {
    const root = splitterRef.current?.getElement?.();
    if (!held || !root || !ownGutter(event, root)) return;
    if (event.type === 'mousedown' && event.button !== 0) return;
    if (event.type === 'keydown' && !RESIZE_KEYS.has(event.code)) return;
    keepShownShares(root);
    setHeld(false);
  }, [held]);
  const falRef = useRef(null);
  const onEditorResizeEnd = useCallback((event) => {
    endDragAtLimit(event, splitterRef.current?.getElement?.(), true, EDITOR_MINS);
  }, []);
  const onFalResizeEnd = useCallback((event) => {
    endDragAtLimit(event, falRef.current?.getElement?.(), false, FAL_MINS);
  }, []);
  const onMouseDown = useCallback((event) => {
    keepGutterPressFromSelecting(event);
    letGo(event);
  }, [letGo]);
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
      onMouseDown={onMouseDown}
      onResizeEnd={onEditorResizeEnd}
      onKeyDown={letGo}
      onTouchStart={letGo}
    >
      <SplitterPanel className={styles.splitPanelTop} size={58} minSize={EDITOR_MINS[0]} style={held ? { minHeight: `${editorMin}px` } : undefined}>
        <div className={styles.splitPanelTopStack}>
          {falSplit ? (
            <Splitter
              ref={falRef}
              onResizeEnd={onFalResizeEnd}
              className={styles.promptFalHSplit}
              layout="horizontal"
              stateKey={FAL_SPLIT_KEY}
              stateStorage="local"
            >
              <SplitterPanel className={styles.splitPanelTabsOnly} size={75} minSize={FAL_MINS[0]}>
                {editor}
              </SplitterPanel>
              <SplitterPanel className={styles.splitPanelFalColumn} size={25} minSize={FAL_MINS[1]}>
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
      <SplitterPanel className={styles.splitPanelBottom} size={RESPONSE_DEFAULT_SHARE} minSize={EDITOR_MINS[1]}
        style={held ? { minHeight: `${responseMin}px` } : undefined}>
        {response}
      </SplitterPanel>
    </Splitter>
  );
}

export default memo(EditorSplitter);
