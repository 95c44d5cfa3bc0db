// Every control in reach (e2e/lib/reach.mjs has the checks), at 800 × 600 and 1280 × 800: a run of two variants on two
// models, with the toast it ends with and its 2 × 2 grid, the compare view, a cell's Expand dialog and the Export
// dialog. And the emoji the prompt holds, in the field and in the answers that repeat it, is drawn in colour.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startReachJourney } from '../lib/reach.mjs';
import { decodePng } from '../lib/png.mjs';
import { waitFor } from '../lib/app.mjs';

const EMOJI = '\u{1F600}';

let j;
before(async () => {
  j = await startReachJourney();
  const { textKeys } = await j.addModels();
  await j.runTwoByTwo(textKeys, { second: `${EMOJI} Second variant` });
});
after(async () => { await j?.end(); });

test('the run with its toast and the 2 × 2 grid', async (t) => {
  await waitFor(() => j.exec('return !!document.querySelector(".p-toast-message");'), { what: 'the toast' });
  await j.auditState(t, 'grid');
});

test('the compare view', (t) => j.auditDialog(t, 'compare', () => j.ui.clickText('Compare')));
test('the Expand dialog', (t) => j.auditDialog(t, 'expand',
  () => j.exec('document.querySelector(\'td[data-status="done"] button[aria-label="Expand"]\').click(); return true;')));
test('the Export dialog', (t) => j.auditDialog(t, 'export', () => j.ui.clickText('Export')));

// How many pixels of a box are the warm colours of a drawn emoji rather than the grey of a box.
function warmPixels(png, box) {
  const { width, channels, pixels } = decodePng(png);
  let warm = 0;
  for (let y = Math.floor(box.top); y < Math.ceil(box.bottom); y += 1) {
    for (let x = Math.floor(box.left); x < Math.ceil(box.right); x += 1) {
      const o = (y * width + x) * channels;
      const [r, g, b] = [pixels[o], pixels[o + 1], pixels[o + 2]];
      if (r > 180 && g > 110 && b < 90 && r - b > 120) warm += 1;
    }
  }
  return warm;
}

test('an emoji in the prompt and in a grid cell is drawn in colour, not as a box', async () => {
  await j.resize(1280, 800);
  // The cell's emoji by a text range; the field's is its first character, just inside its padding.
  const boxes = await j.exec(`const [emoji] = arguments;
    const cell = [...document.querySelectorAll('td[data-status="done"] [data-cell-body]')].find((c) => c.textContent.includes(emoji));
    cell.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
    const text = [...cell.childNodes].find((n) => n.nodeType === 3 && n.data.includes(emoji));
    const range = document.createRange();
    const at = text.data.indexOf(emoji);
    range.setStart(text, at); range.setEnd(text, at + emoji.length);
    const c = range.getBoundingClientRect();
    const area = document.getElementById('prompt-main');
    area.scrollTop = 0;
    const a = area.getBoundingClientRect();
    const s = getComputedStyle(area);
    const left = a.left + parseFloat(s.paddingLeft) + parseFloat(s.borderLeftWidth);
    const top = a.top + parseFloat(s.paddingTop) + parseFloat(s.borderTopWidth);
    const size = parseFloat(s.fontSize) * 1.4;
    return { cell: { left: c.left, top: c.top, right: c.right, bottom: c.bottom },
             prompt: { left, top, right: left + size, bottom: top + size } };`, [EMOJI]);
  const png = await j.screenshot('reach-emoji-1280x800.png');
  for (const [where, box] of Object.entries(boxes)) {
    const warm = warmPixels(png, box);
    assert.ok(warm >= 12, `the emoji in the ${where} (${JSON.stringify(box)}) has ${warm} coloured pixels: drawn as a box`);
  }
});
