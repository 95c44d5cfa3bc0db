// The studio's dialogs with the real X pointer and keyboard. Quick double and triple clicks (40, 80 and 150 ms
// apart) on the controls that open a dialog, signed out and signed in, while a CPU hog of the journey's own
// runs beside the program: no dialog or mask stays that nothing closes, and the studio takes the next click.
// The Model list of "Add model": Escape closes the list and leaves the focus on it, Enter in its search picks
// the match, and the open list never lies over Save (1280 × 800 and 800 × 600). Optimize's mode switch and a
// variant chip's × from the keyboard.
// Runs alone (focus, keys and pointer; the account session refreshes on every window focus).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { App, buildDir, makeHome, waitFor, xdotool } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { pointerHelpers } from './lib/pointer.mjs';
import { startHog } from './lib/hog.mjs';
import { studioWithOneModel } from './lib/setup.mjs';
import { startFakeBackend } from './fakes/backend.mjs';
import { fakeBrowser } from './fakes/browser.mjs';
import { startFakeProvider } from './fakes/provider.mjs';

const CATALOG = [...Array.from({ length: 40 }, (_, i) => ({ id: `alpha-${String(i + 1).padStart(2, '0')}` })),
  { id: 'zeta-unique' }];

let backend;
let provider;
let dirs;
let app;
let ui;
let pointer;
const exec = (script, args) => app.session.execute(script, args);

async function screenshot(name) {
  const dir = path.join(buildDir(), 'screenshots');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, name), await app.session.screenshot());
}
async function withScreenshot(name, run) {
  try {
    await run();
  } catch (e) {
    await screenshot(name).catch(() => {});
    throw e;
  }
}

const BUTTON = `(scope, label) => [...document.querySelectorAll(scope + ' button')]
  .find((b) => b.textContent.trim() === label && !b.disabled && b.offsetParent !== null)`;
const BY_CSS = '(css) => document.querySelector(css)';
const OPTION = '(text) => [...document.querySelectorAll(".p-dialog [role=radio]")].find((b) => b.textContent.trim() === text)';

// What the page shows: the dialogs' titles, and a summary that stays the same once nothing moves.
const dialogs = () => exec(`return [...document.querySelectorAll('.p-dialog')].map((d) =>
  d.querySelector('.p-dialog-title [title]')?.title ?? d.querySelector('.p-dialog-title')?.textContent);`);
const picture = () => exec(`return [...document.querySelectorAll('.p-dialog-mask, .p-dialog, .p-dropdown-panel')]
  .map((el) => el.className).join('|');`);
const moving = () => exec(`return document.querySelector('[class*="p-dialog-enter"]:not(.p-dialog-enter-done), '
  + '[class*="p-dialog-exit"], .p-component-overlay-leave') !== null;`);
// Two looks in a row, a frame apart at least, that find the same picture with nothing moving.
async function settled() {
  let last = null;
  let same = 0;
  await waitFor(async () => {
    const now = (await moving()) ? null : await picture();
    same = now !== null && now === last ? same + 1 : 0;
    last = now;
    return same >= 2;
  }, { what: 'the dialogs at rest', intervalMs: 150, timeoutMs: 120000 });
}
const nothingOver = () => waitFor(
  () => exec('return document.querySelectorAll(".p-dialog-mask, .p-dialog").length === 0;'),
  { what: 'nothing left over the studio', timeoutMs: 60000 },
);
const focused = () => exec(`const el = document.activeElement;
  return el ? { id: el.id, text: el.textContent.trim(), label: el.getAttribute('aria-label') } : null;`);

// The studio takes a click: one on the prompt box puts the focus there.
async function studioTakesAClick() {
  await exec('document.activeElement?.blur(); return true;');
  await pointer.press(BY_CSS, ['#prompt-main'], 'the prompt box');
  await waitFor(async () => (await focused())?.id === 'prompt-main', { what: 'the prompt box taking the click' });
}

// Every control that opens a dialog, found by a function in the page.
const CONTROLS = [
  ['Coach', BUTTON, ['main', 'Coach']],
  ['Compose', BUTTON, ['main', 'Compose']],
  ['Optimize', BUTTON, ['main', 'Optimize']],
  ['Translate', BUTTON, ['main', 'Translate']],
  ['Variations', BUTTON, ['main', 'Variations']],
  ['Save Scenario', BUTTON, ['header', 'Save Scenario']],
  ['Add model', BY_CSS, ['button[aria-label="Add model"]']],
];
// [clicks, ms between them]: every one on Coach (where a close used to be lost), three on the others.
const PATTERNS = [[2, 40], [3, 40], [2, 80], [3, 80], [2, 150], [3, 150]];
const SOME_PATTERNS = [[2, 40], [3, 80], [2, 150]];

// Quick clicks on a control; then whatever shows closes by Escape and the studio takes the next click.
async function quickClicks(name, find, args, [clicks, gapMs]) {
  await withScreenshot(`dialogs-clicks-${name.replace(/\W/g, '')}-${clicks}x${gapMs}.png`, async () => {
    await pointer.press(find, args, `"${name}"`, { clicks, gapMs });
    await settled();
    if ((await dialogs()).length > 0) {
      pointer.focusWindow();
      xdotool(['key', 'Escape']);
      await nothingOver();
    }
    await studioTakesAClick();
  });
}

before(async () => {
  backend = await startFakeBackend();
  provider = await startFakeProvider({ openaiModels: CATALOG });
  dirs = makeHome('qy-e2e-dialogs-');
  app = await App.launch({
    dirs,
    keepHome: true,
    env: {
      QUILLORY_BACKEND_BASE_URL: backend.baseUrl, QUILLORY_OPENAI_ORIGIN: provider.origin, PATH: fakeBrowser(dirs, backend),
    },
  });
  ui = pageHelpers(app);
  await studioWithOneModel(app, ui, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
    { id: 'alpha-01', displayName: 'Alpha' });
  await ui.type('#prompt-main', 'Summarise the article in three bullet points.');
  pointer = pointerHelpers(app, await app.windowId());
  await pointer.resize(1280, 800);
});

after(async () => {
  await app?.quit();
  dirs?.remove();
  await backend?.close();
  await provider?.close();
});

const coachCalls = () => backend.requests.filter((r) => r.path.endsWith('/quill-assistant/coach')).length;
let coachCallsSignedOut = -1;

test('quick double and triple clicks on every control that opens a dialog, beside a CPU hog, signed out and in', async () => {
  const stopHog = startHog();
  try {
    for (const [name, find, args] of CONTROLS) {
      for (const pattern of name === 'Coach' ? PATTERNS : SOME_PATTERNS) {
        await quickClicks(name, find, args, pattern);
      }
    }
    coachCallsSignedOut = coachCalls();
    backend.assistantResult('coach', { suggestions: [{ title: 'Be specific', suggestedEdit: 'Coached prompt' }] });
    await pointer.press(BUTTON, ['header', 'Connect'], '"Connect"');
    await waitFor(() => exec('return document.querySelector(\'button[title="Top up credits"]\') !== null;'),
      { what: 'signed in', timeoutMs: 60000 });
    for (const [name, find, args] of CONTROLS.slice(0, 5)) {
      for (const pattern of SOME_PATTERNS) await quickClicks(name, find, args, pattern);
    }
  } finally {
    stopHog();
  }
  assert.equal(coachCallsSignedOut, 0, 'signed out, Coach asks for sign-in and calls nothing');
  assert.ok(coachCalls() > 0, 'signed in, Coach calls the backend');
});

const listOpen = () => exec('return !!document.querySelector(".p-dropdown-panel");');
const modelChosen = () => exec(`return document.getElementById('add-model')?.closest('.p-dropdown')
  ?.querySelector('.p-dropdown-label')?.textContent ?? null;`);
// What the Model drop-down's box shows, each part seen only when drawn (not hidden, not transparent) and
// uncovered; and the rows listed.
const modelBox = () => exec(`const box = document.getElementById('add-model').closest('.p-dropdown');
  const label = box.querySelector('.p-dropdown-label');
  const seen = (el) => {
    if (!el || getComputedStyle(el).visibility !== 'visible') return false;
    let opacity = 1;
    for (let a = el; a; a = a.parentElement) opacity *= Number(getComputedStyle(a).opacity);
    if (opacity < 0.1) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)
      ?.closest('.p-dropdown-label, .p-dropdown-clear-icon') === el;
  };
  return { text: label.textContent, shown: seen(label), placeholder: label.classList.contains('p-placeholder'),
    clear: seen(box.querySelector('.p-dropdown-clear-icon')),
    rows: document.querySelectorAll('.p-dropdown-panel li[role="option"]').length };`);
const savedIds = async () => (await app.invoke('saved_models_list')).value.map((m) => m.modelId);

// A key that moves the focus, and the wait for it to have moved.
async function tab(key) {
  await exec('window.__qyWasFocused = document.activeElement; return true;');
  xdotool(['key', key]);
  await waitFor(() => exec('return document.activeElement !== window.__qyWasFocused;'), { what: `${key} moving the focus` });
}

async function openAddModel() {
  await nothingOver();
  await pointer.press(BY_CSS, ['button[aria-label="Add model"]'], '"Add model"');
  await waitFor(async () => (await dialogs()).includes('Add model to list'), { what: 'the Add model dialog' });
  await waitFor(() => exec(`return !document.getElementById('add-model')?.closest('.p-dropdown')
    ?.classList.contains('p-disabled');`), { what: 'the catalogue loaded', timeoutMs: 120000 });
}
async function openModelList() {
  await pointer.press('() => document.getElementById("add-model").closest(".p-dropdown")', [], 'the Model drop-down');
  await waitFor(() => exec('return document.activeElement?.classList.contains("p-dropdown-filter");'),
    { what: 'the focus in the Model search' });
}

test('the Model list of Add model: Escape, Enter in its search, and Save with the list open', async () => {
  await withScreenshot('dialogs-model-list-failure.png', async () => {
    for (const [width, height] of [[1280, 800], [800, 600]]) {
      await pointer.resize(width, height);

      // Escape closes the list only, the focus back on its drop-down, from its search or from an option Tab
      // reached; the next one closes the dialog.
      await openAddModel();
      for (const before of [[], ['Tab']]) {
        await openModelList();
        for (const key of before) xdotool(['key', key]);
        if (before.length) {
          await waitFor(() => exec('return document.activeElement?.getAttribute("role") === "option";'),
            { what: 'the focus on an option' });
        }
        xdotool(['key', 'Escape']);
        await waitFor(async () => !(await listOpen()), { what: 'the list closed' });
        await waitFor(async () => (await focused())?.id === 'add-model', { what: 'the focus on the Model drop-down' });
        assert.deepEqual(await dialogs(), ['Add model to list']);
      }
      xdotool(['key', 'Escape']);
      await nothingOver();

      await openAddModel();
      if (width === 1280) {
        // Enter in the search picks its first match, though the list opened on the chosen model's row and that
        // place in the searched list holds another.
        for (const [keys, picked] of [['alpha-05', 'alpha-05'], ['alpha-1', 'alpha-10']]) {
          await openModelList();
          xdotool(['type', '--delay', '20', keys]);
          xdotool(['key', 'Return']);
          await waitFor(async () => (await modelChosen()) === picked, { what: `${picked} chosen` });
        }
        // Enter in the search, right after the keys, picks the one match.
        await openModelList();
        xdotool(['type', '--delay', '20', 'zeta']);
        xdotool(['key', 'Return']);
        await waitFor(async () => (await modelChosen()) === 'zeta-unique', { what: 'zeta-unique chosen' });
        assert.equal(await listOpen(), false);
        // A search that leaves the chosen model out, then one that matches nothing: the box still shows it,
        // drawn as a label, with its clear button; closing the list ends the search.
        await openModelList();
        for (const [keys, rows] of [['alpha-0', 9], ['q', 0]]) {
          xdotool(['type', '--delay', '20', keys]);
          await waitFor(async () => (await modelBox()).rows === rows, { what: `${rows} rows listed` });
          assert.deepEqual(await modelBox(), { text: 'zeta-unique', shown: true, placeholder: false, clear: true, rows },
            `the box with the search at "${keys}"`);
        }
        await screenshot('dialogs-model-search-none-1280x800.png');
        xdotool(['key', 'Escape']);
        await waitFor(async () => !(await listOpen()), { what: 'the list closed' });
        assert.deepEqual(await modelBox(), { text: 'zeta-unique', shown: true, placeholder: false, clear: true, rows: 0 });
        await openModelList();
        assert.equal(await exec('return document.activeElement.value;'), '', 'the search starts anew');
        xdotool(['key', 'Escape']);
        await waitFor(async () => !(await listOpen()), { what: 'the list closed' });
      }
      // With the list open, Save is uncovered (the press waits for that) and saves what is chosen.
      await openModelList();
      await screenshot(`dialogs-model-list-${width}x${height}.png`);
      const before = await savedIds();
      await pointer.press(BUTTON, ['.p-dialog-footer', 'Save'], '"Save" with the list open');
      if (width === 1280) {
        await waitFor(async () => (await savedIds()).includes('zeta-unique'), { what: 'zeta-unique saved' });
        assert.deepEqual((await savedIds()).filter((id) => !before.includes(id)), ['zeta-unique']);
        await ui.waitForText('Model saved to your list.');
      } else {
        await ui.waitForText('Select a model from the catalog list.');
        assert.deepEqual(await savedIds(), before);
        xdotool(['key', 'Escape']);
        if (await listOpen()) xdotool(['key', 'Escape']);
      }
      await nothingOver();
    }
  });
});

test('from the keyboard: Optimize\'s mode switch, and the × of a variant chip', async () => {
  await withScreenshot('dialogs-keys-failure.png', async () => {
    await pointer.resize(1280, 800);
    await pointer.press(BUTTON, ['main', 'Optimize'], '"Optimize"');
    await waitFor(async () => (await dialogs()).includes('Optimize'), { what: 'Optimize' });
    await waitFor(async () => (await focused())?.id === 'qa-optimize-target', { what: 'the focus in the target' });
    // Tab goes round the dialog through every mode; Enter chooses one; the arrows move the choice.
    const reached = [];
    for (let i = 0; i < 30 && (await focused())?.id !== 'qa-optimize-target' || i === 0; i += 1) {
      await tab('Tab');
      reached.push((await focused()).text);
    }
    assert.equal((await focused()).id, 'qa-optimize-target', `Tab went round: ${reached.join(', ')}`);
    assert.ok(['Single model', 'Cohort', 'Refine'].every((t) => reached.includes(t)), `reached ${reached.join(', ')}`);
    await tab('shift+Tab');
    assert.equal((await focused()).text, 'Refine');
    xdotool(['key', 'Return']);
    await ui.waitForText('Surgical edit guided by your note');
    // The mode's first field takes the focus; back on the switch, Left chooses the mode before.
    await waitFor(async () => (await focused())?.id === 'qa-optimize-note', { what: 'the focus in the note' });
    await tab('shift+Tab');
    assert.equal((await focused()).text, 'Refine');
    xdotool(['key', 'Left']);
    await ui.waitForText('Robust across all selected models');
    xdotool(['key', 'Escape']);
    await nothingOver();

    // Two more variants; Enter, then Space, on the last chip's × deletes it.
    const chips = () => exec('return document.querySelectorAll("main span[data-variant-id]").length;');
    const start = Math.max(1, await chips());
    for (let n = start; n < 3; n += 1) {
      await pointer.press('() => [...document.querySelectorAll("main button")].find((b) => /^\\+ /.test(b.textContent.trim()))',
        [], 'the add button');
      await waitFor(async () => (await chips()) === n + 1, { what: `${n + 1} variants` });
    }
    for (const key of ['Return', 'space']) {
      const count = await chips();
      await exec(`const x = [...document.querySelectorAll('main span[data-variant-id] button')].at(-1);
        x.focus(); return document.activeElement === x;`);
      await waitFor(async () => (await focused())?.label?.startsWith('Delete variant'), { what: 'the focus on a ×' });
      xdotool(['key', key]);
      await waitFor(async () => (await chips()) === (count === 2 ? 0 : count - 1), { what: `${key} deleting the variant` });
    }
  });
});
