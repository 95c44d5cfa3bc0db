// The Settings screen and the first-run consent dialog in the real program: the dialog on a first start and
// its answer after a restart, the three sections, the Privacy box, appearance changes that reach the page and
// outlive a restart, the privacy link through the system's opener, and both ways back to the studio.
// (The update pill and install journeys need a release host: they live with the updater's journeys.)
// Runs under an X server with a window manager: scripts/with-test-env.sh node --test e2e/settings.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { App, CONSENT_DIALOG_HEADER, buildDir, fakeOpener, makeHome, sleep, waitFor } from './lib/app.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');

const buttonByText = (text) =>
  `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;

function waitForStudio(app) {
  return waitFor(
    () => app.session.execute('return !!document.querySelector("header [data-qy-drag-region]") && !!document.querySelector("footer");'),
    { timeoutMs: 80000, what: 'the studio frame' },
  );
}

function waitForSettings(app) {
  return waitFor(
    () => app.session.execute('return document.querySelectorAll("section[aria-labelledby]").length === 3;'),
    { timeoutMs: 80000, what: 'the Settings screen' },
  );
}

async function click(app, text) {
  const found = await waitFor(
    () => app.session.execute(`const b = ${buttonByText(text)}; if (!b || b.disabled) return false; b.click(); return true;`),
    { what: `the button "${text}"` },
  );
  assert.ok(found);
}

async function openSettings(app) {
  await waitForStudio(app);
  await click(app, 'Settings');
  await waitForSettings(app);
}

// What the Privacy section shows: the box, the line under it.
function privacy(app) {
  return app.session.execute(
    `const s = document.querySelector('section[aria-labelledby="privacy-heading"]');
     const lines = [...s.querySelectorAll('div')].map((d) => d.textContent.trim());
     return {
       ticked: s.querySelector('#telemetry-consent').checked,
       line: lines.find((t) => t.startsWith('Currently') || t.startsWith('No choice')) ?? null,
     };`,
  );
}

function pageLook(app) {
  return app.session.execute(
    `const root = document.documentElement;
     const link = document.getElementById('prime-theme-css');
     return { theme: root.getAttribute('data-theme'), accent: root.style.getPropertyValue('--qy-accent'),
              href: link && link.getAttribute('href'), links: document.querySelectorAll('#prime-theme-css').length,
              background: getComputedStyle(document.body).backgroundColor };`,
  );
}

async function saveScreenshot(app, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const win = await app.windowId();
  await sleep(300);
  execFileSync('import', ['-window', win, path.join(screenshotDir, name)]);
}

test('a first start asks for consent over the studio; the answer is stored and holds after a restart', async () => {
  const dirs = makeHome();
  let app = await App.launch({ dirs, keepHome: true, answerConsent: false });
  try {
    await waitFor(() => app.consentDialogPresent(), { timeoutMs: 80000, what: 'the consent dialog' });
    const dialog = await app.session.execute(
      `const d = [...document.querySelectorAll('.p-dialog')].find((e) => e.textContent.includes(arguments[0]));
       return { title: d.querySelector('.p-dialog-title').textContent, closeIcon: !!d.querySelector('.p-dialog-header-close'),
                modal: !!d.closest('.p-dialog-mask.p-component-overlay'),
                buttons: [...d.querySelectorAll('.p-dialog-footer button')].map((b) => b.textContent.trim()) };`,
      [CONSENT_DIALOG_HEADER],
    );
    assert.deepEqual(dialog, { title: CONSENT_DIALOG_HEADER, closeIcon: false, modal: true, buttons: ['No thanks', 'Yes, help improve'] });
    assert.equal(await app.session.execute('return localStorage.getItem("telemetry.consent");'), null);
    await saveScreenshot(app, 'consent-dialog.png');

    await app.answerConsentDialog('Yes, help improve');
    assert.equal(await app.session.execute('return localStorage.getItem("telemetry.consent");'), 'granted');
    await app.closeWindow();

    app = await App.launch({ dirs, keepHome: true, answerConsent: false });
    // The dialog decides at the root's first render: with the studio up and no dialog, none is coming.
    await openSettings(app);
    assert.equal(await app.consentDialogPresent(), false);
    assert.deepEqual(await privacy(app), { ticked: true, line: 'Currently sharing anonymous events with Quillory.' });
  } finally {
    await app.quit();
    dirs.remove();
  }
});

test('Settings shows its three sections, the Privacy box with its line, and goes back both ways', async () => {
  const dirs = makeHome();
  const opener = fakeOpener(dirs);
  const app = await App.launch({ dirs, env: { ...opener.env, QUILLORY_HOME_PAGE_URL: 'http://127.0.0.1:9/home' } });
  try {
    await openSettings(app);
    const sections = await app.session.execute(
      `return [...document.querySelectorAll('section[aria-labelledby]')].map((s) => ({
         id: s.getAttribute('aria-labelledby'), heading: s.querySelector('h2').textContent }));`,
    );
    assert.deepEqual(sections, [
      { id: 'appearance-heading', heading: 'Appearance' },
      { id: 'updates-heading', heading: 'Updates' },
      { id: 'privacy-heading', heading: 'Privacy' },
    ]);
    // The harness answered the first start's dialog "No thanks".
    assert.deepEqual(await privacy(app), { ticked: false, line: 'Currently NOT sharing usage data.' });
    await app.session.execute('document.querySelector("#telemetry-consent").click(); return true;');
    await waitFor(async () => (await privacy(app)).ticked, { what: 'the box to tick' });
    assert.deepEqual(await privacy(app), { ticked: true, line: 'Currently sharing anonymous events with Quillory.' });
    assert.equal(await app.session.execute('return localStorage.getItem("telemetry.consent");'), 'granted');
    await saveScreenshot(app, 'settings.png');

    // The policy link goes to the system's browser, not into the web view.
    await app.session.execute(
      `[...document.querySelectorAll('section a')].find((a) => a.textContent === 'Read the privacy policy →').click(); return true;`,
    );
    await waitFor(() => opener.opened().length > 0, { what: 'the privacy page to be opened' });
    assert.deepEqual(opener.opened(), ['http://127.0.0.1:9/privacy']);
    assert.match(await app.session.url(), /^qyapp:\/\/localhost\//);

    await click(app, 'Back to Prompt Studio');
    await waitForStudio(app);
    await openSettings(app);
    // The tab strip's "Prompt Studio" tab is a button; the active "Settings" tab is none.
    await click(app, 'Prompt Studio');
    await waitForStudio(app);
  } finally {
    await app.quit();
  }
});

test('appearance changes apply to the page at once and hold after a restart', async () => {
  const dirs = makeHome();
  let app = await App.launch({ dirs, keepHome: true });
  try {
    await openSettings(app);
    const dark = await pageLook(app);
    assert.equal(dark.theme, 'dark');

    await app.session.execute(`[...document.querySelectorAll('#theme-mode [role="radio"]')].find((b) => b.textContent === 'Light').click(); return true;`);
    await app.session.execute(`document.querySelector('button[aria-label="Use accent #fbbf24"]').click(); return true;`);
    const light = await waitFor(async () => {
      const look = await pageLook(app);
      return look.theme === 'light' && look.background === 'rgb(228, 234, 242)' ? look : null;
    }, { what: 'the light theme on the page' });
    assert.equal(light.accent, '#fbbf24');
    assert.equal(light.links, 1);
    // The picker's swatch shows the chosen accent, not the text fields' background.
    await waitFor(() => app.session.execute(
      `return getComputedStyle(document.querySelector('.p-colorpicker-preview')).backgroundColor === 'rgb(251, 191, 36)';`,
    ), { what: 'the picker to show the accent' });
    assert.notEqual(light.href, dark.href);
    assert.equal(
      await app.session.execute('return localStorage.getItem("quillory-desktop-appearance-v1");'),
      '{"mode":"light","accent":"#fbbf24"}',
    );
    await saveScreenshot(app, 'settings-light.png');
    await app.closeWindow();

    app = await App.launch({ dirs, keepHome: true });
    const early = await pageLook(app);
    assert.deepEqual([early.theme, early.accent], ['light', '#fbbf24']);
    await openSettings(app);
    const shown = await app.session.execute(
      `const s = document.querySelector('section[aria-labelledby="appearance-heading"]');
       return { checked: [...s.querySelectorAll('[role="radio"][aria-checked="true"]')].map((b) => b.textContent),
                text: s.textContent };`,
    );
    assert.deepEqual(shown.checked, ['Light']);
    assert.match(shown.text, /Effective now: Light/);
    assert.match(shown.text, /#fbbf24/);

    await click(app, 'Reset appearance');
    await waitFor(async () => (await pageLook(app)).theme === 'dark', { what: 'the default look' });
    assert.equal((await pageLook(app)).accent, '#2dd4bf');
  } finally {
    await app.quit();
    dirs.remove();
  }
});
