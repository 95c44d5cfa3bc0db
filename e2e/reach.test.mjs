// Every control in reach, in the main states of the page at 800 × 600 and 1280 × 800 (lib/reach.mjs has the
// checks): shown whole or scrolled whole into view and then uncovered, reached by Tab (a tab row by the arrow
// keys), Enter and Space giving the click a press gives, and no critical or serious axe-core finding. Each
// check is first shown to catch a fault planted in the page. Also: an emoji typed into the prompt, and the
// answer that repeats it in a grid cell, are drawn in colour, not as boxes. Screenshots go to <build>/screenshots/.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startFakeBackend } from './fakes/backend.mjs';
import { makePng, startFakeProvider } from './fakes/provider.mjs';
import { App, buildDir, fakeOpener, makeHome, waitFor } from './lib/app.mjs';
import { decodePng } from './lib/png.mjs';
import { pageHelpers } from './lib/page.mjs';
import { reachChecks } from './lib/reach.mjs';
import { addProviderAndModels } from './lib/setup.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');
const SIZES = [[800, 600], [1280, 800]];
const FAL_MODEL = 'fal-ai/flux/dev/image-to-image';
const LONG_USER = {
  id: 'user-9', companyID: 'company-3', firstName: 'Maximiliana Konstantina',
  lastName: 'Featherstonehaugh-Wolfeschlegelsteinhausen', email: 'max@example.org',
};
const EMOJI = '\u{1F600}';
const TIMEOUT = 30000;

let backend;
let provider;
let dirs;
let opener;
let app;
let ui;
let checks;

before(async () => {
  backend = await startFakeBackend({ user: LONG_USER, credits: { currentPlan: 98765.4, purchased: 1234.56 } });
  provider = await startFakeProvider({
    openaiModels: [{ id: 'alpha-1', name: 'Alpha One' }, { id: 'beta-2', name: 'Beta Two' }],
    falModels: [{ id: FAL_MODEL, name: 'Flux i2i', category: 'image-to-image' }],
  });
  dirs = makeHome('qy-e2e-reach-');
  const reference = path.join(dirs.root, 'reference.png');
  writeFileSync(reference, makePng(24, 16));
  opener = fakeOpener(dirs);
  app = await App.launch({
    dirs,
    answerConsent: false,
    env: {
      ...opener.env,
      QUILLORY_BACKEND_BASE_URL: backend.baseUrl,
      QUILLORY_OPENAI_ORIGIN: provider.origin,
      QUILLORY_FAL_RUN_ORIGIN: provider.origin,
      QUILLORY_FAL_API_ORIGIN: provider.origin,
      QUILLORY_TEST_DIALOG_RESPONSE: JSON.stringify([reference]),
    },
  });
  ui = pageHelpers(app, { timeoutMs: TIMEOUT, onFailure: () => screenshot('reach-failure.png') });
  checks = reachChecks(app);
});

after(async () => {
  await app?.quit();
  await backend?.close();
  await provider?.close();
});

const exec = (script, args) => app.session.execute(script, args);

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  const png = await app.session.screenshot();
  writeFileSync(path.join(screenshotDir, name), png);
  return png;
}

async function resize(width, height) {
  await app.session.cmd('POST', '/window/rect', { width, height });
  await waitFor(async () => {
    const [w, h] = await exec('return [innerWidth, innerHeight];');
    return w === width && h === height;
  }, { what: `a ${width} × ${height} viewport` });
  await settled();
}

// Two frames, so what follows a change (observers, layout) has been drawn; and no dialog or toast still moving.
const settled = () => app.session.executeAsync(`const done = arguments[0];
  const still = () => !document.querySelector('.p-dialog-enter, .p-dialog-enter-active, .p-dialog-exit, .p-dialog-exit-active, '
    + '.p-toast-message-enter-active, .p-toast-message-exit-active, .p-connected-overlay-enter-active');
  const next = () => requestAnimationFrame(() => requestAnimationFrame(() => (still() ? done(true) : next())));
  next();`);

async function reloadPage() {
  await exec('window.__qyBeforeReload = true; location.reload(); return true;');
  await waitFor(() => exec('return !window.__qyBeforeReload && document.readyState === "complete";'),
    { what: 'the reloaded page', timeoutMs: TIMEOUT });
  await app.waitForBridge();
  await ui.element('#prompt-main', 'the studio after the reload');
}

const dialogOpen = (header) =>
  exec(`return [...document.querySelectorAll('.p-dialog')].some((d) => d.getClientRects().length > 0
    && d.querySelector('.p-dialog-header')?.textContent.includes(arguments[0]));`, [header]);

async function openDialog(open, header) {
  await open();
  await waitFor(() => dialogOpen(header), { what: `the dialog "${header}"`, timeoutMs: TIMEOUT });
  await settled();
}

async function closeDialogs() {
  for (let i = 0; i < 3 && (await exec('return !!document.querySelector(".p-dialog-mask");')); i += 1) {
    await exec(`const d = [...document.querySelectorAll('.p-dialog')].at(-1);
      d?.querySelector('.p-dialog-header-close')?.click(); return true;`);
    await waitFor(() => exec('return document.querySelectorAll(".p-dialog-mask").length === 0;'), { what: 'the dialogs to close', timeoutMs: TIMEOUT })
      .catch(() => {});
  }
  await settled();
}

// The faults of one state at both sizes; key parity and axe once (what they see does not change with the size).
async function audit(state) {
  const faults = [];
  for (const [width, height] of SIZES) {
    await resize(width, height);
    await screenshot(`reach-${state}-${width}x${height}.png`);
    for (const f of await checks.visibility()) faults.push({ state, size: `${width}x${height}`, ...f });
    for (const f of await checks.tabReach()) faults.push({ state, size: `${width}x${height}`, ...f });
  }
  for (const f of await checks.keyParity()) faults.push({ state, ...f });
  for (const f of await checks.axe()) faults.push({ state, ...f });
  await settled();
  return faults;
}

const allFaults = [];
async function auditState(t, state) {
  const faults = await audit(state);
  allFaults.push(...faults);
  for (const f of faults) t.diagnostic(JSON.stringify(f));
  assert.deepEqual(faults, [], `${state}: ${faults.length} fault(s)`);
}

// ---- the checks catch what they are for -----------------------------------------------------------------

// Faults planted in the page, one per check; each is found, and found once.
const PLANTS = {
  visibility: `const target = [...document.querySelectorAll('header button')].find((b) => !b.disabled);
    window.__planted = (target.getAttribute('aria-label') || target.textContent || target.title).trim();
    const r = target.getBoundingClientRect();
    const cover = document.createElement('div');
    cover.setAttribute('data-planted', '');
    cover.style.cssText = 'position:fixed;z-index:99999;background:transparent;left:' + r.left + 'px;top:' + r.top
      + 'px;width:' + r.width + 'px;height:' + r.height + 'px';
    document.body.appendChild(cover);`,
  tabReach: `const b = document.createElement('button');
    b.setAttribute('data-planted', ''); b.tabIndex = -1; b.textContent = 'Planted';
    document.querySelector('header').prepend(b);`,
  keyParity: `const b = document.createElement('button');
    b.setAttribute('data-planted', ''); b.textContent = 'Planted';
    b.addEventListener('keydown', (e) => { if (e.key === 'Enter') e.preventDefault(); });
    document.querySelector('header').prepend(b);`,
  axe: `const i = document.createElement('input');
    i.setAttribute('data-planted', ''); i.type = 'text';
    document.querySelector('header').prepend(i);`,
};

test('each check finds a fault planted in the page, and only that one', async () => {
  await app.answerConsentDialog('No thanks');
  await ui.element('#prompt-main', 'the studio');
  await resize(800, 600);
  for (const [check, plant] of Object.entries(PLANTS)) {
    const before = await checks[check]();
    await exec(`window.__planted = 'Planted';\n${plant}\nreturn true;`);
    const planted = await exec('return window.__planted;');
    try {
      await settled();
      const after = await checks[check]();
      const added = after.filter((f) => !before.some((b) => JSON.stringify(b) === JSON.stringify(f)));
      assert.equal(added.length, 1, `${check}: ${JSON.stringify(added)}`);
      if (check !== 'axe') assert.equal(added[0].control, planted, JSON.stringify(added[0]));
      else assert.match(added[0].why, /^label/, JSON.stringify(added[0]));
    } finally {
      await exec(`document.querySelectorAll('[data-planted]').forEach((e) => e.remove());
        return true;`);
    }
  }
});

// ---- the states ---------------------------------------------------------------------------------------------

test('first start: the consent dialog', async (t) => {
  // The first test answered it: a second home starts afresh.
  const fresh = await App.launch({ answerConsent: false });
  try {
    await waitFor(() => fresh.consentDialogPresent(), { what: 'the consent dialog', timeoutMs: TIMEOUT });
    const saved = app;
    app = fresh;
    checks = reachChecks(fresh);
    try {
      await settled();
      await auditState(t, 'consent');
    } finally {
      app = saved;
      checks = reachChecks(saved);
    }
  } finally {
    await fresh.quit();
  }
});

test('the empty studio', async (t) => {
  await auditState(t, 'empty-studio');
});

let falKey;
let textKeys;
test('a studio with providers, three saved models, two variants, the fal.ai column; each editor tab', async (t) => {
  ({ keys: textKeys } = await addProviderAndModels(app, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
    [{ id: 'alpha-1', displayName: 'Alpha One' }, { id: 'beta-2', displayName: 'Beta Two' }]));
  const fal = await app.invoke('providers_upsert',
    { input: { id: null, name: 'fal.ai', providerKind: 'fal', apiKey: 'fal-key', clearApiKey: false } });
  assert.equal(fal.ok, true, fal.error);
  const added = await app.invoke('saved_models_add', { input: { providerId: fal.value.id, modelId: FAL_MODEL,
    displayName: 'Flux i2i', modality: 'image', referenceImage: true, referenceAudio: false, acceptsFileAttachments: false } });
  assert.equal(added.ok, true, added.error);
  falKey = `${fal.value.id}::${FAL_MODEL}`;
  await reloadPage();
  // The fal.ai model alone (a selection keeps to one modality): its inputs column beside the editor.
  await ui.click(`[data-model-key="${falKey}"] label`);
  await ui.waitForText('1 model(s) selected');
  await ui.element('[aria-label="fal.ai inputs"]', 'the fal.ai column');
  await ui.clickText('Choose file…');
  await waitFor(() => exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\').innerText.includes("reference.png");'),
    { what: 'the reference image' });
  await ui.type('#prompt-main', 'First variant');
  await ui.clickText('+ Add variant');
  await ui.type('#prompt-main', 'Second variant');
  for (const tab of ['Prompt', 'Values', 'Selection', 'Model params']) {
    await exec(`[...document.querySelectorAll('.p-tabview-nav a')].find((a) => a.textContent.trim() === arguments[0]).click();
      return true;`, [tab]);
    await waitFor(() => exec('return document.querySelector(".p-tabview-nav li.p-highlight a")?.textContent.trim();')
      .then((v) => v === tab), { what: `the tab ${tab}` });
    await t.test(`the ${tab} tab`, (st) => auditState(st, `tab-${tab.replace(' ', '-').toLowerCase()}`));
  }
  await exec('[...document.querySelectorAll(".p-tabview-nav a")].find((a) => a.textContent.trim() === "Prompt").click(); return true;');
});

test('a run, its toast, the 2 × 2 grid (the two text models), the compare view and the Expand dialog', async (t) => {
  await ui.click(`[data-model-key="${falKey}"] label`);
  await ui.waitForText('Select models in the sidebar');
  for (const key of textKeys) await ui.click(`[data-model-key="${key}"] label`);
  await ui.waitForText('2 model(s) selected');
  await exec(`const area = document.getElementById('prompt-main');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
    area.dispatchEvent(new Event('input', { bubbles: true })); return true;`, [`${EMOJI} Second variant`]);
  await ui.clickText('Run · 2×2 = 4');
  await waitFor(() => exec('return document.querySelectorAll(\'td[data-status="done"]\').length === 4;'),
    { what: 'four answers', timeoutMs: TIMEOUT });
  await waitFor(() => exec('return !!document.querySelector(".p-toast-message");'), { what: 'the toast' });
  await t.test('the run with its toast and the grid', (st) => auditState(st, 'grid'));
  await t.test('the compare view', async (st) => {
    await openDialog(() => ui.clickText('Compare'), 'Compare Results');
    try {
      await auditState(st, 'compare');
    } finally {
      await closeDialogs();
    }
  });
  await t.test('the Expand dialog', async (st) => {
    await openDialog(() => exec('document.querySelector(\'td[data-status="done"] button[aria-label="Expand"]\').click(); return true;'), '');
    try {
      await auditState(st, 'expand');
    } finally {
      await closeDialogs();
    }
  });
  await t.test('the Export dialog', async (st) => {
    await openDialog(() => ui.clickText('Export'), 'Export Outputs');
    try {
      await auditState(st, 'export');
    } finally {
      await closeDialogs();
    }
  });
});

// The emoji's box in the page (by a text range in the cell; the prompt field's first character otherwise), and
// how many of its pixels are the warm colours of a drawn emoji rather than the grey of a box.
async function emojiPixels(png, box) {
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

test('an emoji in the prompt and in a grid cell is drawn in colour', async () => {
  await resize(1280, 800);
  const boxes = await exec(`const cell = document.querySelector('td[data-status="done"] [data-cell-body]');
    const text = [...cell.childNodes].find((n) => n.nodeType === 3 && n.data.includes(arguments[0]));
    const range = document.createRange();
    const at = text.data.indexOf(arguments[0]);
    range.setStart(text, at); range.setEnd(text, at + arguments[0].length);
    const c = range.getBoundingClientRect();
    const area = document.getElementById('prompt-main');
    const a = area.getBoundingClientRect();
    const s = getComputedStyle(area);
    const left = a.left + parseFloat(s.paddingLeft) + parseFloat(s.borderLeftWidth);
    const top = a.top + parseFloat(s.paddingTop) + parseFloat(s.borderTopWidth);
    const size = parseFloat(s.fontSize) * 1.4;
    return { cell: { left: c.left, top: c.top, right: c.right, bottom: c.bottom },
             prompt: { left, top, right: left + size, bottom: top + size } };`, [EMOJI]);
  const png = await screenshot('reach-emoji-1280x800.png');
  for (const [where, box] of Object.entries(boxes)) {
    const warm = await emojiPixels(png, box);
    assert.ok(warm >= 12, `the emoji in the ${where} (${JSON.stringify(box)}) has ${warm} coloured pixels: drawn as a box`);
  }
});

test('the provider and model dialogs, and Save Scenario', async (t) => {
  const cases = [
    ['add-provider', async () => {
      await exec('document.querySelector(\'button[aria-label="Providers"], [role="tab"][aria-label="Providers"]\')?.click(); return true;');
      await ui.click('button[aria-label="Add provider"]');
    }, 'Add provider'],
    ['edit-provider', () => ui.click('button[aria-label="Edit OpenAI"]'), 'Edit provider'],
    ['add-model', async () => {
      await exec('document.querySelector(\'button[aria-label="Models"], [role="tab"][aria-label="Models"]\')?.click(); return true;');
      await ui.click('button[aria-label="Add model"]');
    }, 'Add model'],
    ['save-scenario', () => ui.clickText('Save Scenario', 'header button'), 'Save Scenario'],
  ];
  for (const [state, open, header] of cases) {
    await t.test(state, async (st) => {
      await openDialog(open, header);
      try {
        await auditState(st, state);
      } finally {
        await closeDialogs();
      }
    });
  }
});

test('signed out: the sign-in prompt; signed in with a long name: the five assistant dialogs', async (t) => {
  await t.test('the sign-in prompt', async (st) => {
    await openDialog(() => ui.clickText('Coach', 'main button'), 'Sign in to use Quill Assistant');
    try {
      await auditState(st, 'sign-in-prompt');
    } finally {
      await closeDialogs();
    }
  });
  await ui.clickText('Connect', 'header button');
  const loginUrl = await waitFor(() => opener.opened().find((a) => a.includes('/login?session=')), { what: 'the sign-in page' });
  await fetch(loginUrl);
  await waitFor(() => exec('return !!document.querySelector(\'button[title="Top up credits"]\');'), { what: 'signed in', timeoutMs: TIMEOUT });
  await t.test('signed in with a long name', (st) => auditState(st, 'signed-in'));
  for (const name of ['Compose', 'Optimize', 'Coach', 'Translate', 'Variations']) {
    await t.test(`the ${name} dialog`, async (st) => {
      await ui.clickText(name, 'main button');
      await waitFor(() => exec('return [...document.querySelectorAll(".p-dialog")].some((d) => d.getClientRects().length > 0);'),
        { what: `the ${name} dialog`, timeoutMs: TIMEOUT });
      await settled();
      try {
        await auditState(st, `assistant-${name.toLowerCase()}`);
      } finally {
        await closeDialogs();
      }
    });
  }
});

test('the Settings screen', async (t) => {
  await ui.clickText('Settings', 'header button');
  await ui.waitForText('Appearance');
  try {
    await auditState(t, 'settings');
  } finally {
    await ui.clickText('Back to Prompt Studio', 'header button');
    await ui.element('#prompt-main', 'the studio again');
  }
});

after(() => {
  if (allFaults.length) console.log(`reach faults:\n${allFaults.map((f) => JSON.stringify(f)).join('\n')}`);
});
