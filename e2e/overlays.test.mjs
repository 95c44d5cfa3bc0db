// The studio's overlays in the real window: the toast sits at the top right under the title bar and the
// request bar at 800 × 600 and at 1280 × 800, so it covers none of the window's buttons, the header's buttons
// or Run, and a real click on "Save Scenario" right after a message reaches the button; and the saved-model
// dialog, which opens without the fade-in, shades the studio from its first frame as the other dialogs do.
// Screenshots go to <build>/screenshots/.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, buildDir, waitFor } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');

let app;
let ui;

before(async () => {
  // The saved-model dialog lists the provider's models: a closed port, so nothing leaves the machine.
  app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: 'http://127.0.0.1:9' } });
  ui = pageHelpers(app);
  await ui.element('#prompt-main', 'the studio');
});

after(async () => {
  await app?.quit();
});

const exec = (script, args) => app.session.execute(script, args);

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, name), await app.session.screenshot());
}

const resize = (width, height) => app.resizeViewport(width, height);

const HEADER_BUTTON = `(label) => [...document.querySelectorAll('header button')]
  .find((b) => b.textContent.trim() === label || b.getAttribute('aria-label') === label)`;

// The rectangles that matter: the toast's messages (settled, after their entrance), the request bar, and the
// buttons a message must never cover.
const layout = () =>
  exec(`const box = (el) => { const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const header = ${HEADER_BUTTON};
    const run = [...document.querySelectorAll('main button')].find((b) => /^(Run|Running)/.test(b.textContent.trim()));
    const targets = {};
    for (const label of ['Minimize', 'Maximize', 'Close', 'Save Scenario', 'Reset']) targets[label] = box(header(label));
    targets.Run = box(run);
    return { targets, requestChrome: box(document.querySelector('main').firstElementChild),
             toasts: [...document.querySelectorAll('.p-toast-message')].map(box) };`);

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

const toastSettled = (text) =>
  exec(
    `return [...document.querySelectorAll('.p-toast-message.p-toast-message-enter-done')]
       .some((m) => m.textContent.includes(arguments[0]));`,
    [text],
  );
const noToast = () =>
  waitFor(() => exec('return document.querySelectorAll(".p-toast-message").length === 0;'), {
    what: 'earlier toasts to go',
    timeoutMs: 60000,
  });

test('the toast lies under the title bar and the request bar, and a click on "Save Scenario" after it lands', async () => {
  // A saved scenario: from then on "Save Scenario" saves straight away and says "Scenario updated.".
  await ui.type('#prompt-main', 'Where the toast goes');
  await ui.clickText('Save Scenario', 'header button');
  await ui.clickText('Save', '.p-dialog-footer button');
  await ui.waitForText('Scenario saved.');

  for (const [width, height] of [[800, 600], [1280, 800]]) {
    await resize(width, height);
    await noToast();
    await exec(`(${HEADER_BUTTON})('Save Scenario').click(); return true;`);
    await waitFor(() => toastSettled('Scenario updated.'), { what: 'the "Scenario updated." toast' });
    await screenshot(`overlays-toast-${width}x${height}.png`);

    const { targets, requestChrome, toasts } = await layout();
    assert.equal(toasts.length, 1);
    const [toast] = toasts;
    for (const label of ['Minimize', 'Maximize', 'Close', 'Save Scenario', 'Reset', 'Run']) {
      const rect = targets[label];
      assert.equal(overlaps(toast, rect), false, `at ${width} × ${height} the toast ${JSON.stringify(toast)} covers ${label} ${JSON.stringify(rect)}`);
    }
    // Still the top right: just under the request bar, over the centre column, near the right edge.
    assert.ok(toast.top >= requestChrome.bottom && toast.top <= requestChrome.bottom + 24, JSON.stringify({ toast, requestChrome }));
    assert.ok(width - toast.right <= 24 && toast.left >= requestChrome.left, JSON.stringify({ toast, requestChrome }));

    // A real pointer press on the button's centre while the message shows reaches the button.
    const save = targets['Save Scenario'];
    const at = { x: Math.round((save.left + save.right) / 2), y: Math.round((save.top + save.bottom) / 2) };
    const hit = await exec(
      `const button = (${HEADER_BUTTON})('Save Scenario');
       window.__saveClicks = 0;
       button.addEventListener('click', () => { window.__saveClicks += 1; }, { once: true });
       return document.elementFromPoint(arguments[0], arguments[1])?.closest('button') === button;`,
      [at.x, at.y],
    );
    assert.equal(hit, true, `at ${width} × ${height} the point ${JSON.stringify(at)} is not on "Save Scenario"`);
    await app.session.performActions([{
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', duration: 0, origin: 'viewport', x: at.x, y: at.y },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ],
    }]);
    await waitFor(() => exec('return window.__saveClicks === 1;'), { what: 'the click to reach "Save Scenario"' });
  }
});

// The mask of an open dialog, by the dialog's title: its background, and whether its entrance has ended. The
// style WebKit resolves can trail the animation's clock by a frame (a finished fade once read 0.38 of its 0.4),
// so it is read twice, two frames apart, and counts as settled only when both reads are finished and agree.
const maskOf = (title) =>
  app.session.executeAsync(
    `const [title, done] = arguments;
     const read = () => {
       const mask = [...document.querySelectorAll('.p-dialog-mask')]
         .find((m) => m.querySelector('.p-dialog-title')?.textContent === title);
       if (!mask) return null;
       const animations = mask.getAnimations();
       return { background: getComputedStyle(mask).backgroundColor,
                settled: animations.length > 0 && animations.every((a) => a.playState === 'finished') };
     };
     const first = read();
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const now = read();
       done(now && first && { background: now.background,
                              settled: first.settled && now.settled && first.background === now.background });
     }));`,
    [title],
  );

test('the saved-model dialog shades the studio from its first frame, as deep as the other dialogs do', async () => {
  await resize(1280, 800);
  // The provider dialog fades its mask in: its shade once the fade has ended is the one every dialog reaches.
  await ui.click('[aria-label="Providers"]');
  await ui.click('[aria-label="Add provider"]');
  const shade = (await waitFor(async () => {
    const m = await maskOf('Add provider');
    return m?.settled ? m : null;
  }, { what: 'the provider dialog\'s mask to settle' })).background;
  assert.notEqual(shade, 'rgba(0, 0, 0, 0)');
  await ui.type('#p-key', 'sk-e2e-overlays');
  await ui.clickText('Save', '.p-dialog-footer button');
  await ui.waitForText('Saved.');
  await ui.element('#prompt-main');

  await ui.click('[aria-label="Models"]');
  await ui.element('[aria-label="Add model"]:not([disabled])');
  // Pressed from the page, then read in the first frame that shows the mask.
  const first = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     document.querySelector('[aria-label="Add model"]').click();
     let frames = 0;
     const look = () => {
       const mask = [...document.querySelectorAll('.p-dialog-mask')]
         .find((m) => m.querySelector('.p-dialog-title')?.textContent === 'Add model to list');
       if (mask) done({ frames, background: getComputedStyle(mask).backgroundColor });
       else if (++frames > 600) done(null);
       else requestAnimationFrame(look);
     };
     look();`,
  );
  assert.ok(first, 'the saved-model dialog opened');
  await screenshot('overlays-saved-model-mask.png');
  assert.equal(first.background, shade);
  assert.equal((await maskOf('Add model to list')).background, shade);
  await ui.clickText('Cancel', '.p-dialog-footer button');
});
