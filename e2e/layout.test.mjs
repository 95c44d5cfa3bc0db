// The studio's layout in the real window at 800 × 600 and 1280 × 800, with a real X pointer: the header fits in
// every account state (signed out, signing in, signed in with a long name and a balance, with an update on
// offer), the toast a run ends with lets clicks through to the controls under it, the prompt field stays in view
// whatever split was stored and however many variant chips there are, and a drag of the splitter selects no text.
// Runs on the updater's older test program (it trusts the fake release host, so the update pill can show).
// Screenshots go to <build>/screenshots/.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startFakeBackend } from './fakes/backend.mjs';
import { makePng, startFakeProvider } from './fakes/provider.mjs';
import { startReleaseHost, updateTestBuild } from './fakes/release.mjs';
import { App, buildDir, fakeOpener, makeHome, sleep, waitFor, xdotool } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { addProviderAndModels } from './lib/setup.mjs';
import { installedCopy } from './lib/restart.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');
const SIZES = [[800, 600], [1280, 800]];
const FAL_MODEL = 'fal-ai/flux/dev/image-to-image';
const LONG_USER = {
  id: 'user-9', companyID: 'company-3', firstName: 'Maximiliana Konstantina',
  lastName: 'Featherstonehaugh-Wolfeschlegelsteinhausen', email: 'max@example.org',
};
const LONG_NAME = `${LONG_USER.firstName} ${LONG_USER.lastName}`;
const TIMEOUT = 120000;

const build = updateTestBuild();
let backend;
let provider;
let host;
let dirs;
let opener;
let app;
let ui;
let win;

before(async () => {
  backend = await startFakeBackend({ user: LONG_USER, credits: { currentPlan: 98765.4, purchased: 1234.56 } });
  provider = await startFakeProvider({
    openaiModels: [{ id: 'alpha-1', name: 'Alpha One' }],
    falModels: [{ id: FAL_MODEL, name: 'Flux i2i', category: 'image-to-image' }],
  });
  host = await startReleaseHost();
  host.noRelease();
  dirs = makeHome('qy-e2e-layout-');
  const reference = path.join(dirs.root, 'reference.png');
  writeFileSync(reference, makePng(24, 16));
  // Sign-in pages are only noted: the journey completes a sign-in itself, so "signing in" lasts as long as it needs.
  opener = fakeOpener(dirs);
  const saved = process.env.QUILLORY_BINARY;
  process.env.QUILLORY_BINARY = installedCopy(dirs.root, build.current);
  try {
    app = await App.launch({
      dirs,
      keepHome: true,
      env: {
        ...opener.env,
        QUILLORY_BACKEND_BASE_URL: backend.baseUrl,
        QUILLORY_UPDATER_ENDPOINT: host.manifestUrl,
        QUILLORY_OPENAI_ORIGIN: provider.origin,
        QUILLORY_FAL_RUN_ORIGIN: provider.origin,
        QUILLORY_FAL_API_ORIGIN: provider.origin,
        QUILLORY_TEST_DIALOG_RESPONSE: JSON.stringify([reference]),
      },
    });
  } finally {
    if (saved === undefined) delete process.env.QUILLORY_BINARY;
    else process.env.QUILLORY_BINARY = saved;
  }
  ui = pageHelpers(app, { timeoutMs: TIMEOUT, onFailure: () => screenshot('layout-failure.png') });
  await ui.element('#prompt-main', 'the studio');
  win = await app.windowId();
});

after(async () => {
  await app?.quit();
  dirs?.remove();
  await backend?.close();
  await provider?.close();
  await host?.close();
});

const exec = (script, args) => app.session.execute(script, args);

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, name), await app.session.screenshot());
}

const resize = (width, height) => app.resizeViewport(width, height);

// A fresh page: wait for the new document, not the one being left.
async function reloadPage() {
  await exec('window.__qyBeforeReload = true; location.reload(); return true;');
  await waitFor(() => exec('return !window.__qyBeforeReload && document.readyState === "complete";'),
    { what: 'the reloaded page', timeoutMs: TIMEOUT });
  await app.waitForBridge();
  await ui.element('#prompt-main', 'the studio after the reload');
}

// ---- real pointer input ------------------------------------------------------------------------------------

function windowOrigin() {
  const out = xdotool(['getwindowgeometry', '--shell', win]);
  const value = (k) => Number((out.match(new RegExp(`^${k}=(-?\\d+)`, 'm')) || [])[1]);
  return { x: value('X'), y: value('Y') };
}

// A point of the viewport as the X server sees it.
function onScreen(at) {
  const o = windowOrigin();
  return { x: Math.round(o.x + at.x), y: Math.round(o.y + at.y) };
}

async function realClick(at) {
  const p = onScreen(at);
  xdotool(['mousemove', String(p.x), String(p.y)]);
  await sleep(80);
  xdotool(['click', '1']);
}

// A real drag of the editor's splitter bar to `to(from)` in `steps` moves. The bar is pressed once it stays
// where it is (a page just loaded or resized still lays out its panes), and the drag goes on only once the
// splitter has taken the press: a press that missed the bar would test nothing.
async function dragGutter(to, steps = 12) {
  const from = await waitFor(async () => {
    const a = await gutterCentre();
    await exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));');
    const b = await gutterCentre();
    return a.x === b.x && a.y === b.y ? b : null;
  }, { what: 'the splitter bar to stay in place' });
  const a = onScreen(from);
  const b = onScreen(to(from));
  const resizing = () => exec('return document.querySelector(arguments[0]).getAttribute("data-p-splitter-gutter-resizing") === "true";', [GUTTER]);
  xdotool(['mousemove', String(a.x), String(a.y)]);
  await sleep(100);
  xdotool(['mousedown', '1']);
  try {
    await waitFor(resizing, { what: 'the splitter to take the press on its bar' });
  } catch (e) {
    xdotool(['mouseup', '1']);
    throw e;
  }
  for (let i = 1; i <= steps; i += 1) {
    xdotool(['mousemove', String(Math.round(a.x + ((b.x - a.x) * i) / steps)), String(Math.round(a.y + ((b.y - a.y) * i) / steps))]);
    await sleep(30);
  }
  await sleep(100);
  xdotool(['mouseup', '1']);
  await waitFor(async () => !(await resizing()), { what: 'the splitter to end the drag' });
}

const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

// ---- the header ---------------------------------------------------------------------------------------------

// Every element of the header: the logo, each item of the action group, the window's buttons; with whether each
// is whole (inside the window and the header, its content not cut) and takes a click at its centre.
const headerItems = () =>
  exec(`const header = document.querySelector('header');
    const region = header.querySelector('[data-qy-drag-region]');
    const box = (el) => { const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const hb = box(header);
    const items = [{ name: 'logo', el: region.querySelector('img') }];
    for (const el of region.nextElementSibling.children) items.push({ name: el.textContent.trim() || el.title, el });
    for (const el of header.querySelectorAll('button[aria-label]')) items.push({ name: el.getAttribute('aria-label'), el });
    return items.map(({ name, el }) => {
      const r = box(el);
      const inside = r.left >= 0 && r.right <= innerWidth + 0.5 && r.top >= hb.top - 0.5 && r.bottom <= hb.bottom + 0.5;
      const cx = (r.left + r.right) / 2;
      const cy = (r.top + r.bottom) / 2;
      const hit = el.tagName === 'BUTTON' ? document.elementFromPoint(cx, cy)?.closest('button') === el : true;
      return { name, rect: r, inside, hit, cut: el.tagName === 'BUTTON' && el.scrollWidth > el.clientWidth + 1,
               title: el.title, text: el.textContent.trim() };
    });`);

// The status bar's two groups: the account items on the left never run under the right group.
const statusBarItems = () =>
  exec(`const [left, right] = document.querySelector('footer').children;
    const box = (el) => { const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    // What a clipping left group hides of its items does not show.
    const clips = getComputedStyle(left).overflowX !== 'visible';
    const shown = (el) => { const r = box(el); const l = box(left);
      return { left: r.left, top: r.top, right: clips ? Math.min(r.right, l.right) : r.right, bottom: r.bottom }; };
    return { left: [...left.children].map((el) => ({ name: el.textContent.trim(), rect: shown(el) })),
             right: [...right.children].map((el) => ({ name: el.textContent.trim(), rect: box(el) })) };`);

async function assertHeaderFits(state) {
  for (const [width, height] of SIZES) {
    await resize(width, height);
    const bar = await statusBarItems();
    for (const a of bar.left) {
      for (const b of bar.right) {
        assert.ok(!overlaps(a.rect, b.rect), `${state} at ${width} × ${height}: the status bar's "${a.name}" runs under "${b.name}"`);
      }
    }
    const items = await headerItems();
    await screenshot(`layout-header-${state}-${width}x${height}.png`);
    const where = `${state} at ${width} × ${height}`;
    for (const item of items) {
      assert.ok(item.inside, `${where}: "${item.name}" ${JSON.stringify(item.rect)} is not whole in the header`);
      assert.ok(item.hit, `${where}: a click on the centre of "${item.name}" does not reach it`);
      assert.ok(!item.cut, `${where}: the text of "${item.name}" is cut`);
    }
    for (let i = 0; i < items.length; i += 1) {
      for (let j = i + 1; j < items.length; j += 1) {
        assert.ok(!overlaps(items[i].rect, items[j].rect),
          `${where}: "${items[i].name}" ${JSON.stringify(items[i].rect)} overlaps "${items[j].name}" ${JSON.stringify(items[j].rect)}`);
      }
    }
  }
}

const hasButton = (label) =>
  exec('return [...document.querySelectorAll("header button")].some((b) => b.textContent.trim() === arguments[0]);', [label]);

test('the header fits at 800 × 600 and 1280 × 800: signed out, signing in, signed in, with an update on offer', async () => {
  await waitFor(() => hasButton('Connect'), { what: 'Connect', timeoutMs: TIMEOUT });
  await waitFor(() => exec('return !!document.querySelector("header button:enabled") && '
    + '![...document.querySelectorAll("header button")].find((b) => b.textContent.trim() === "Connect").disabled;'),
  { what: 'the session check to end', timeoutMs: TIMEOUT });
  await assertHeaderFits('signed-out');

  await ui.clickText('Connect', 'header button');
  await waitFor(() => hasButton('Cancel'), { what: 'the sign-in under way' });
  const loginUrl = await waitFor(() => opener.opened().find((a) => a.includes('/login?session=')), { what: 'the sign-in page' });
  await assertHeaderFits('signing-in');

  // The browser completes the sign-in; the page's next poll brings the balance.
  await fetch(loginUrl);
  await waitFor(() => exec('return document.querySelector(\'button[title="Top up credits"]\')?.textContent === "$99999.96";'),
    { what: 'the credits chip', timeoutMs: TIMEOUT });
  const label = await exec(`const el = [...document.querySelectorAll('header span')].find((s) => s.title === arguments[0]);
    return el ? { text: el.textContent, elided: el.scrollWidth > el.clientWidth } : null;`, [LONG_NAME]);
  assert.deepEqual(label, { text: LONG_NAME, elided: true }, 'the long name is cut, its whole text its tooltip');
  await assertHeaderFits('signed-in');

  host.release({ version: build.versions.next, file: build.next });
  const seen = host.manifestChecks().length;
  await exec('window.dispatchEvent(new Event("focus")); return true;');
  await waitFor(() => host.manifestChecks().slice(seen).some((r) => r.answered), { what: 'the check on focus' });
  await ui.element(`button[title="Update to ${build.versions.next} available"]`, 'the update pill');
  await assertHeaderFits('signed-in-update');
});

// ---- the toast ------------------------------------------------------------------------------------------------

const TABS = ['Values', 'Selection', 'Model params'];
const ASSISTANT = ['Optimize', 'Coach', 'Translate', 'Variations'];
const CHOOSE = 'Choose file…';

// The settled message of the toast, or null.
const toastRect = () =>
  exec(`const m = [...document.querySelectorAll('.p-toast-message.p-toast-message-enter-done')].at(-1);
    if (!m) return null;
    const r = m.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };`);

// The part of a tab or a button of the centre column (by its text) that shows: inside every box that clips it.
const controlRect = (name) =>
  exec(`const el = [...document.querySelectorAll('.p-tabview-nav a, main button')]
      .find((e) => e.textContent.trim() === arguments[0]);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const v = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      v.left = Math.max(v.left, c.left); v.top = Math.max(v.top, c.top);
      v.right = Math.min(v.right, c.right); v.bottom = Math.min(v.bottom, c.bottom);
    }
    return v.right - v.left >= 4 && v.bottom - v.top >= 4 ? v : null;`, [name]);

async function closeToasts() {
  await exec('document.querySelectorAll(".p-toast-icon-close").forEach((b) => b.click()); return true;');
  await waitFor(() => exec('return document.querySelectorAll(".p-toast-message").length === 0;'),
    { what: 'the toasts to go', timeoutMs: 60000 });
}

// A run ends with a toast.
async function runUntilToast() {
  await closeToasts();
  await exec(`[...document.querySelectorAll('button')].find((b) => /^Run/.test(b.textContent.trim())).click(); return true;`);
  return waitFor(toastRect, { what: 'the toast the run ends with', timeoutMs: TIMEOUT });
}

const activeTab = () => exec('return document.querySelector(".p-tabview-nav li.p-highlight a")?.textContent.trim() ?? null;');
const dialogTitle = () =>
  exec('const d = [...document.querySelectorAll(".p-dialog")].at(-1); return d ? d.querySelector(".p-dialog-header")?.textContent.trim() ?? "" : null;');
const falStatus = () =>
  exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\')?.innerText.includes("reference.png") ?? false;');

// What each control does on a click, and how to undo it for the next one.
const EFFECTS = {
  tab: {
    done: async (name) => (await activeTab()) === name,
    undo: async () => {
      await exec('[...document.querySelectorAll(".p-tabview-nav a")].find((a) => a.textContent.trim() === "Prompt").click(); return true;');
      await waitFor(async () => (await activeTab()) === 'Prompt', { what: 'the Prompt tab again' });
    },
  },
  assistant: {
    done: async () => (await dialogTitle()) !== null,
    undo: async () => {
      xdotool(['key', 'Escape']);
      await waitFor(() => exec('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });
    },
  },
  choose: {
    done: falStatus,
    undo: async () => {
      await exec('document.querySelector(\'[aria-label="fal.ai inputs"] button[aria-label^="Clear"]\').click(); return true;');
      await waitFor(async () => !(await falStatus()), { what: 'the reference to be cleared' });
    },
  },
};

async function clickUnderToast(name, kind) {
  const toast = await runUntilToast();
  const control = await controlRect(name);
  assert.ok(control, `no visible control "${name}"`);
  const covered = overlaps(toast, control);
  // Where the toast lies over the control, or its centre when it does not.
  const area = covered
    ? { left: Math.max(toast.left, control.left), right: Math.min(toast.right, control.right),
        top: Math.max(toast.top, control.top), bottom: Math.min(toast.bottom, control.bottom) }
    : control;
  await realClick({ x: (area.left + area.right) / 2, y: (area.top + area.bottom) / 2 });
  const effect = EFFECTS[kind];
  const done = await waitFor(() => effect.done(name), { what: `the click on "${name}" to act`, timeoutMs: 60000 })
    .then(() => true, () => false);
  const stillShowing = (await toastRect()) !== null;
  if (done) await effect.undo();
  return { name, covered, done, stillShowing };
}

// A fal.ai image model with a reference image (made once); gives its key. The studio lists it after a reload.
let falModelKey = null;
async function addFalModel() {
  if (falModelKey) return falModelKey;
  const fal = await app.invoke('providers_upsert',
    { input: { id: null, name: 'fal.ai', providerKind: 'fal', apiKey: 'fal-key', clearApiKey: false } });
  assert.equal(fal.ok, true, fal.error);
  const added = await app.invoke('saved_models_add', { input: { providerId: fal.value.id, modelId: FAL_MODEL,
    displayName: 'Flux i2i', modality: 'image', referenceImage: true, referenceAudio: false, acceptsFileAttachments: false } });
  assert.equal(added.ok, true, added.error);
  falModelKey = `${fal.value.id}::${FAL_MODEL}`;
  return falModelKey;
}

test('with the toast a run ends with showing, a real click on each control under it does what it does', async (t) => {
  await closeToasts();
  // A text model, and a fal.ai image model with a reference image, whose inputs column stands beside the editor.
  const { keys: [textKey] } = await addProviderAndModels(app, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
    [{ id: 'alpha-1', displayName: 'Alpha One' }]);
  const falKey = await addFalModel();
  await reloadPage();
  await ui.type('#prompt-main', 'Describe the picture');

  const seen = {};
  for (const [model, falColumn] of [[textKey, false], [falKey, true]]) {
    await ui.click(`[data-model-key="${model}"] label`);
    await ui.waitForText('1 model(s) selected');
    if (falColumn) await ui.element('[aria-label="fal.ai inputs"]', 'the fal.ai column');
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await runUntilToast();
      const where = `${width}x${height}${falColumn ? '-fal' : ''}`;
      await screenshot(`layout-toast-${where}.png`);
      const results = [];
      for (const name of TABS) results.push(await clickUnderToast(name, 'tab'));
      for (const name of ASSISTANT) results.push(await clickUnderToast(name, 'assistant'));
      if (falColumn) results.push(await clickUnderToast(CHOOSE, 'choose'));
      seen[where] = results;
      t.diagnostic(`${where}: ${results.map((r) => `${r.name}${r.covered ? ' (under the toast)' : ''}`).join(', ')}`);
      for (const r of results) {
        assert.ok(r.done, `at ${where} a click on "${r.name}"${r.covered ? ' under the toast' : ''} did nothing`);
      }
      assert.ok(results.some((r) => r.covered && r.stillShowing),
        `at ${where} no control was clicked under the showing toast: ${JSON.stringify(results)}`);
    }
    // The text model deselected again, so the fal.ai model can be chosen.
    if (!falColumn) {
      await ui.click(`[data-model-key="${model}"] label`);
      await ui.waitForText('Select models in the sidebar');
    }
  }
  // The places the toast was seen to take: the tab row in the small window, the assistant buttons in the large.
  const under = (where, names) => seen[where].some((r) => r.covered && names.includes(r.name));
  assert.ok(under('800x600', TABS) && under('800x600-fal', TABS), JSON.stringify(seen));
  assert.ok(under('1280x800', ASSISTANT), JSON.stringify(seen['1280x800']));
});

// ---- the splitter ------------------------------------------------------------------------------------------

const GUTTER = 'main .p-splitter-vertical > .p-splitter-gutter';
const SPLIT_KEY = 'promptstudio-vsplit';

// How much of the prompt field shows: its height inside the editor pane and the tab's scroll box, in lines.
const promptInView = () =>
  exec(`const field = document.getElementById('prompt-main');
    const pane = document.querySelector('main .p-splitter-vertical > .p-splitter-panel');
    const clip = field.closest('.p-tabview-panels');
    const f = field.getBoundingClientRect();
    let top = f.top;
    let bottom = f.bottom;
    for (const el of [pane, clip]) {
      const r = el.getBoundingClientRect();
      top = Math.max(top, r.top);
      bottom = Math.min(bottom, r.bottom);
    }
    const line = parseFloat(getComputedStyle(field).lineHeight) || parseFloat(getComputedStyle(field).fontSize) * 1.2;
    const response = document.querySelectorAll('main .p-splitter-vertical > .p-splitter-panel')[1].getBoundingClientRect();
    return { lines: Math.max(0, bottom - top) / line, responseHeight: response.height };`);

const gutterCentre = () =>
  exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [GUTTER]);

const chipRows = () =>
  exec(`const field = document.getElementById('prompt-main');
    const bar = field.previousElementSibling;
    return new Set([...bar.children].map((c) => Math.round(c.getBoundingClientRect().top))).size;`);

async function assertPromptShows(where) {
  const seen = await waitFor(async () => {
    const v = await promptInView();
    return v.lines >= 3 ? v : null;
  }, { what: `${where}: three lines of the prompt field in view`, timeoutMs: 60000 }).catch(() => null);
  const last = seen ?? await promptInView();
  assert.ok(last.lines >= 3, `${where}: ${last.lines.toFixed(1)} lines of the prompt field in view`);
  assert.ok(last.responseHeight >= 80, `${where}: the response pane is ${last.responseHeight} px high`);
}

test('a drag of the splitter selects no text; a split stored at 1280 × 800 and two rows of chips leave the prompt in view at 800 × 600', async () => {
  await closeToasts();
  // The narrowest editor: the fal.ai column beside it.
  if (!(await exec('return !!document.querySelector(\'[aria-label="fal.ai inputs"]\');'))) {
    const key = await addFalModel();
    await reloadPage();
    await ui.click(`[data-model-key="${key}"] label`);
    await ui.element('[aria-label="fal.ai inputs"]', 'the fal.ai column');
  }
  for (const [width, height] of SIZES) {
    await resize(width, height);
    await exec('window.getSelection().removeAllRanges(); document.activeElement?.blur(); return true;');
    await dragGutter((from) => ({ x: from.x, y: from.y + 40 }));
    await sleep(200);
    const selection = await exec('const s = window.getSelection(); return { text: s.toString(), type: s.type };');
    assert.deepEqual(selection.text, '', `at ${width} × ${height} the drag selected ${JSON.stringify(selection)}`);
    assert.notEqual(selection.type, 'Range', `at ${width} × ${height} the drag left a selection`);
  }

  // In the large window the editor made as small as the splitter lets it.
  await resize(1280, 800);
  await exec('window.getSelection().removeAllRanges(); return true;');
  await dragGutter((from) => ({ x: from.x, y: 0 }), 20);
  // The split stored by the earlier drags is there already: wait for the one this drag stores.
  const readSplit = () => exec('return localStorage.getItem(arguments[0]);', [SPLIT_KEY]);
  const stored = await waitFor(async () => {
    const s = await readSplit();
    return s && JSON.parse(s)[0] < 35 ? s : null;
  }, { what: 'the stored split of the drag to the top', timeoutMs: 60000 }).catch(() => readSplit());
  assert.ok(JSON.parse(stored)[0] < 35, stored);

  await resize(800, 600);
  await reloadPage();
  assert.equal(await exec('return localStorage.getItem(arguments[0]);', [SPLIT_KEY]), stored);
  await screenshot('layout-split-restored-800x600.png');
  await assertPromptShows('the split from 1280 × 800 restored at 800 × 600');

  for (let i = 0; i < 12 && (await chipRows()) < 2; i += 1) {
    await exec(`[...document.querySelectorAll('main button')].find((b) => /^[+] (Add variant|Duplicate)$/.test(b.textContent.trim())).click(); return true;`);
    await sleep(50);
  }
  assert.ok((await chipRows()) >= 2, 'the variant chips take two rows');
  await screenshot('layout-two-rows-800x600.png');
  await assertPromptShows('two rows of chips at 800 × 600');
  await resize(1280, 800);
  await assertPromptShows('two rows of chips at 1280 × 800');
  await screenshot('layout-two-rows-1280x800.png');
});

// ---- the editor's tab row and the user's own split ------------------------------------------------------

// A tab of the editor's row: how much of it shows inside the row, and the row's scroll buttons.
const tabInRow = (name) =>
  exec(`const nav = document.querySelector('main .p-tabview-nav-content');
    const tab = [...nav.querySelectorAll('a[role="tab"]')].find((a) => a.textContent.trim() === arguments[0]);
    const r = tab.getBoundingClientRect();
    const c = nav.getBoundingClientRect();
    const shown = Math.max(0, Math.min(r.right, c.right) - Math.max(r.left, c.left));
    const hit = document.elementFromPoint((Math.max(r.left, c.left) + Math.min(r.right, c.right)) / 2, (r.top + r.bottom) / 2);
    const button = (css) => { const b = document.querySelector('main .p-tabview ' + css);
      if (!b) return null; const q = b.getBoundingClientRect(); return { x: (q.left + q.right) / 2, y: (q.top + q.bottom) / 2 }; };
    return { shown, width: r.width, uncovered: !!hit && tab.contains(hit), past: r.right > c.right + 0.5,
             back: button('.p-tabview-nav-prev'), forward: button('.p-tabview-nav-next') };`, [name]);

// Presses the row's scroll button towards the tab until it shows whole (a few presses at most).
async function bringTabIntoRow(name, where) {
  for (let i = 0; i < 6; i += 1) {
    // The row settles on its new width first: whole, or with a button towards the tab.
    let t;
    await waitFor(async () => {
      t = await tabInRow(name);
      return (t.shown >= t.width - 1 && t.uncovered) || (t.past ? t.forward : t.back);
    }, { what: `the row to show "${name}" or a way to it`, timeoutMs: 5000 }).catch(() => {});
    if (t.shown >= t.width - 1 && t.uncovered) return t;
    const towards = t.past ? t.forward : t.back;
    assert.ok(towards, `${where}: "${name}" shows ${t.shown.toFixed(0)} of ${t.width.toFixed(0)} px and the row offers no way to it`);
    await realClick(towards);
    await waitFor(async () => (await tabInRow(name)).shown !== t.shown, { what: `the row to scroll towards "${name}"`, timeoutMs: 60000 })
      .catch(() => {});
  }
  const t = await tabInRow(name);
  assert.ok(t.shown >= t.width - 1 && t.uncovered, `${where}: "${name}" never shows whole (${t.shown.toFixed(0)} of ${t.width.toFixed(0)} px)`);
  return t;
}

test('with the fal.ai column open every editor tab can be brought whole into the row, and back again', async () => {
  await closeToasts();
  if (!(await exec('return !!document.querySelector(\'[aria-label="fal.ai inputs"]\');'))) {
    const key = await addFalModel();
    await reloadPage();
    await ui.click(`[data-model-key="${key}"] label`);
    await ui.element('[aria-label="fal.ai inputs"]', 'the fal.ai column');
  }
  for (const [width, height] of SIZES) {
    await resize(width, height);
    const where = `${width} × ${height}`;
    for (const name of ['Model params', 'Prompt', 'Selection', 'Values']) await bringTabIntoRow(name, where);
    // Choosing the last tab scrolls the row; the first is still in reach. The last tab brought in may have
    // taken the row away from "Model params": it is brought back before the click.
    await bringTabIntoRow('Model params', where);
    await realClick(await controlRect('Model params').then((r) => ({ x: (r.left + r.right) / 2, y: (r.top + r.bottom) / 2 })));
    await waitFor(async () => (await activeTab()) === 'Model params', { what: 'Model params chosen' });
    await screenshot(`layout-tabs-model-params-${width}x${height}.png`);
    await bringTabIntoRow('Prompt', `${where}, Model params chosen`);
    await EFFECTS.tab.undo();
  }
});

const splitShare = () =>
  exec(`const root = document.querySelector('main .p-splitter-vertical');
    const [top, bottom] = root.querySelectorAll(':scope > .p-splitter-panel');
    const scroller = top.querySelector('.p-tabview-panels');
    return { top: top.getBoundingClientRect().height / root.clientHeight, bottom: bottom.getBoundingClientRect().height / root.clientHeight,
             scrolls: scroller.scrollHeight > scroller.clientHeight + 1 && getComputedStyle(scroller).overflowY === 'auto' };`);

test('a drag takes the editor pane down to the splitter\'s 28 % and the response pane to its 18 %; the small editor scrolls', async () => {
  await closeToasts();
  await resize(800, 600);
  // A split restored from storage: held so the prompt shows.
  await reloadPage();
  await assertPromptShows('the split restored at 800 × 600');
  const held = await splitShare();
  // Small steps: the splitter refuses a step that would pass its limit, so the last one taken ends the drag.
  await dragGutter((from) => ({ x: from.x, y: 0 }), 80);
  const up = await waitFor(async () => {
    const s = await splitShare();
    return s.top <= 0.30 ? s : null;
  }, { what: 'the editor pane to follow the drag', timeoutMs: 60000 }).catch(() => splitShare());
  assert.ok(up.top <= 0.30, `the editor pane stops at ${(up.top * 100).toFixed(1)} % (held at ${(held.top * 100).toFixed(1)} %)`);
  assert.ok(up.top >= 0.27, `the editor pane went below the splitter's limit: ${(up.top * 100).toFixed(1)} %`);
  assert.ok(up.scrolls, 'the small editor pane scrolls its content');
  await screenshot('layout-split-dragged-up-800x600.png');
  await dragGutter((from) => ({ x: from.x, y: 600 }), 80);
  const down = await waitFor(async () => {
    const s = await splitShare();
    return s.bottom < 0.25 ? s : null;
  }, { what: 'the response pane to follow the drag', timeoutMs: 60000 }).catch(() => splitShare());
  assert.ok(down.bottom <= 0.20 && down.bottom >= 0.17, `the response pane stops at ${(down.bottom * 100).toFixed(1)} %`);
});
