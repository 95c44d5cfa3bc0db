// The editor pane's least height in pixels. Stored splitter sizes are shares of the height, so a split chosen in a
// tall window can leave a short one's editor without its prompt field: the pane is held at least as tall as what
// it shows beside the field plus the field's own minimum, as long as the response pane keeps its minimum too.
//   paneHeight       the editor pane's height now
//   overflow         how far the pane's content reaches below its scroll box now (0 when it fits)
//   fieldHeight      the prompt field's height now; fieldMin its least height (a few lines)
//   splitterHeight   the whole splitter's height; gutter the bar between the panes
//   responseMin      the response pane's least height
// Gives 0 when nothing is known yet (no field, no height).
export function editorPaneMinHeight({
  paneHeight, overflow = 0, fieldHeight, fieldMin, splitterHeight, gutter = 0, responseMin = 0,
}) {
  const known = [paneHeight, fieldHeight, fieldMin, splitterHeight].every((n) => Number.isFinite(n) && n >= 0);
  if (!known || splitterHeight === 0) return 0;
  const need = paneHeight + Math.max(0, overflow) - Math.max(fieldHeight, fieldMin) + fieldMin;
  const room = splitterHeight - gutter - responseMin;
  return Math.max(0, Math.ceil(Math.min(need, room)));
}
