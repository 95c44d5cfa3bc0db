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

// Where a drag of a splitter's bar ends when the pointer has passed a pane's limit. The splitter refuses each
// move that would take a pane below its least share and keeps the last one it took, so a quick drag (or
// moves the webview merged into one) stops short of the limit; the drag ends at the limit instead.
//   pointer, start, length   the pointer's last position and the splitter's start and length on the drag's axis
//   sizes                    the two shares the splitter ended with; mins the two panes' least shares
// Gives the shares to end with, or null to keep the splitter's.
export function dragEndShares({ pointer, start, length, sizes, mins }) {
  if (![pointer, start, length].every(Number.isFinite) || !(length > 0) || !Array.isArray(sizes)) return null;
  const wanted = (100 * (pointer - start)) / length;
  let first = null;
  if (wanted < mins[0]) first = mins[0];
  else if (wanted > 100 - mins[1]) first = 100 - mins[1];
  if (first === null || Math.abs(first - sizes[0]) < 0.01) return null;
  return [first, 100 - first];
}
