import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  PILL_STYLES, cellBody, columnWidths, evalMark, indexJobs, latencySeconds, pillOf, variantSummary,
} from './matrix.js';
import styles from './Run.module.css';

const Cell = memo(function Cell({ variantId, modelKey, job, onExpandCell, onCopyCell }) {
  const pill = pillOf(job);
  const mark = evalMark(job);
  const body = cellBody(job);
  return (
    <td className={styles.cell} data-variant-id={variantId} data-model-key={modelKey} data-status={pill}>
      {/* One part skipped off screen per cell: the webview checks each such part on every frame. */}
      <div className={styles.cellInner}>
        <div className={styles.cellTop}>
          <span className={styles.pill} style={PILL_STYLES[pill]}>{pill}</span>
          {mark && <span className={styles.evalMark} style={{ color: mark.color }} title={mark.title}>{mark.text}</span>}
        </div>
        <div
          className={`${styles.cellText} ${body.kind === 'placeholder' ? styles.cellPlaceholder : ''}`}
          style={body.kind === 'error' ? { color: 'var(--qy-danger)' } : undefined}
          data-cell-body={body.kind}
        >
          {body.text}
        </div>
        <div className={styles.cellFoot}>
          <span data-latency>{latencySeconds(job)}</span>
          {job && job.outputText && (
            <span className={styles.cellButtons}>
              {/* Plain buttons: a grid of a hundred cells must stay cheap to render. */}
              <button type="button" className={styles.cellButton} title="Expand" aria-label="Expand"
                onClick={() => onExpandCell(variantId, modelKey)}>
                <i className="pi pi-window-maximize" aria-hidden="true" />
              </button>
              <button type="button" className={styles.cellButton} title="Copy output" aria-label="Copy output"
                onClick={() => onCopyCell(variantId, modelKey)}>
                <i className="pi pi-copy" aria-hidden="true" />
              </button>
            </span>
          )}
        </div>
      </div>
    </td>
  );
});

// The two lines a row header shows hold far fewer characters than this; laying out a long prompt there in
// full, only to clip it, would cost a table layout of the whole text on every key.
const SUMMARY_DRAWN = 400;

// A row's header: its label and, below, its text in short (the full text on hover). `text` is the text to show.
export function RowHead({ variant, text = variant.text }) {
  return (
    <th scope="row" className={styles.rowHead} title={text}>
      <div className={styles.rowLabel}>{variant.label}</div>
      <div className={styles.rowText}>{variantSummary(text, SUMMARY_DRAWN)}</div>
    </th>
  );
}

const Row = memo(function Row({ variant, modelKeys, cells, onExpandCell, onCopyCell, Head }) {
  return (
    <tr>
      <Head variant={variant} />
      {modelKeys.map((key, i) => (
        <Cell key={key} variantId={variant.id} modelKey={key} job={cells[i]} onExpandCell={onExpandCell} onCopyCell={onCopyCell} />
      ))}
    </tr>
  );
}, (a, b) => a.variant === b.variant && a.modelKeys === b.modelKeys && a.Head === b.Head && a.onExpandCell === b.onExpandCell
  && a.onCopyCell === b.onCopyCell && a.cells.length === b.cells.length && a.cells.every((c, i) => c === b.cells[i]));

const MEASURED_LINES_KEPT = 5000;

// Text widths in the cells' own font and the bounds of a cell's text, read once from the first cell drawn (a
// grid may mount without columns); null where the webview cannot measure text apart from the page (the table
// then sizes its columns by itself).
function useCellTextMeasure(tableRef, hasCells) {
  const [measure, setMeasure] = useState(null);
  useLayoutEffect(() => {
    if (measure || !hasCells || typeof OffscreenCanvas !== 'function') return;
    const probe = tableRef.current?.querySelector('[data-cell-body]');
    const context = probe ? new OffscreenCanvas(1, 1).getContext('2d') : null;
    if (!context) return;
    const css = getComputedStyle(probe);
    context.font = `${css.fontStyle} ${css.fontWeight} ${css.fontSize} ${css.fontFamily}`;
    const min = parseFloat(css.minWidth);
    const max = parseFloat(css.maxWidth);
    if (!(min > 0 && max >= min)) return;
    const known = new Map();
    const width = (line) => {
      let w = known.get(line);
      if (w === undefined) {
        if (known.size >= MEASURED_LINES_KEPT) known.clear();
        w = context.measureText(line).width;
        known.set(line, w);
      }
      return w;
    };
    setMeasure({ width, min, max, known: new WeakMap() });
  }, [measure, tableRef, hasCells]);
  return measure;
}

// The scroll box keeps what it scrolls into view (a focused cell button, say) clear of its sticky header row
// and header column: their sizes are its scroll padding, followed as they change.
function useStickyScrollPadding(scrollRef, tableRef) {
  useLayoutEffect(() => {
    const scroller = scrollRef.current;
    const head = tableRef.current?.tHead;
    const corner = head?.rows[0]?.cells[0];
    if (!scroller || !corner) return undefined;
    const follow = () => {
      scroller.style.scrollPaddingTop = `${head.getBoundingClientRect().height}px`;
      scroller.style.scrollPaddingLeft = `${corner.getBoundingClientRect().width}px`;
    };
    follow();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const sizes = new ResizeObserver(follow);
    sizes.observe(head);
    sizes.observe(corner);
    return () => sizes.disconnect();
  }, [scrollRef, tableRef]);
}

// `rowHead` draws a row's header (RowHead by default): the studio gives one that follows the editor text of
// the active variant by itself, so typing re-renders that header and not the grid.
// Cells off screen are not laid out (content-visibility), so each column's width is worked out from its cells'
// texts rather than from their layout: an answer landing in one cell then lays out that cell alone.
export default function VariantModelMatrix({
  variants, modelKeys, jobs, modelLabel, onExpandCell, onCopyCell, rowHead = RowHead,
}) {
  const index = useMemo(() => indexJobs(jobs), [jobs]);
  const tableRef = useRef(null);
  const scrollRef = useRef(null);
  useStickyScrollPadding(scrollRef, tableRef);
  const measure = useCellTextMeasure(tableRef, modelKeys.length > 0 && variants.length > 0);
  const widths = useMemo(() => (measure
    ? columnWidths(modelKeys, (key) => variants.map((v) => index.get(`${v.id}\u0000${key}`)), measure.width, measure,
      measure.known)
    : null), [measure, modelKeys, variants, index]);
  return (
    <div ref={scrollRef} className={styles.matrixScroll}>
      <table ref={tableRef} className={styles.matrix} data-testid="variant-model-matrix">
        <thead>
          <tr>
            <th className={styles.corner}>Variant ↓ / Model →</th>
            {modelKeys.map((key) => (
              <th key={key} className={styles.colHead} title={key}>
                <div className={styles.colLabel} style={widths ? { minWidth: widths.get(key) } : undefined}>
                  {modelLabel(key)}
                </div>
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {variants.map((variant) => (
            <Row
              key={variant.id}
              variant={variant}
              modelKeys={modelKeys}
              cells={modelKeys.map((key) => index.get(`${variant.id}\u0000${key}`))}
              onExpandCell={onExpandCell}
              onCopyCell={onCopyCell}
              Head={rowHead}
            />
          ))}
        </tbody>
      </table>
    </div>
  );
}
