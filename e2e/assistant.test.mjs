// The five assistant dialogs in the real window, with the real X pointer and keyboard, at 800 × 600 and
// 1280 × 800. Signed out, Coach hands over to the sign-in prompt and leaves nothing behind it: however the
// prompt is cancelled ("Maybe later", its ×, Escape), the studio takes a click on "+ Add variant" and on Run at
// once. The other dialogs open with the focus in their first field and close by Cancel, × and Escape; Enter
// in a single-line field presses the run button. Signed in (a fake backend), the same dialogs run their
// calls. Screenshots go to <build>/screenshots/.
// Runs alone (focus and keys): every focus of the window refreshes the account session.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { App, buildDir, makeHome, waitFor, xdotool } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { pointerHelpers } from './lib/pointer.mjs';
import { studioWithOneModel } from './lib/setup.mjs';
import { startFakeBackend } from './fakes/backend.mjs';
import { fakeBrowser } from './fakes/browser.mjs';
import { startFakeProvider } from './fakes/provider.mjs';

const SIZES = [[800, 600], [1280, 800]];
const SIGN_IN = 'Sign in to use Quill Assistant';
const screenshotDir = path.join(buildDir(), 'screenshots');

let backend;
let provider;
let dirs;
let app;
let ui;
let win;

const exec = (script, args) => app.session.execute(script, args);

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, name), await app.session.screenshot());
}

// The real pointer over the window (lib/pointer.mjs), made once the window is known.
let pointer;
const focusWindow = () => pointer.focusWindow();
const resize = (width, height) => pointer.resize(width, height);
const press = (find, args, what) => pointer.press(find, args, what);

const BUTTON = `(scope, label) => [...document.querySelectorAll(scope + ' button')]
  .find((b) => b.textContent.trim() === label && !b.disabled && b.offsetParent !== null)`;
const pressButton = (label, scope = 'main') => press(BUTTON, [scope, label], `"${label}"`);
const ADD_VARIANT = `() => [...document.querySelectorAll('main button')]
  .find((b) => /^\\+ (Add variant|Duplicate|Blank variant)$/.test(b.textContent.trim()))`;
const RUN = `() => [...document.querySelectorAll('main button')].find((b) => /^Run\\b/.test(b.textContent.trim()))`;

// What a dialog on screen shows: its title (the badge's, or the plain header), and whether any dialog or
// its mask is still on its way in or out.
const dialogs = () => exec(`return [...document.querySelectorAll('.p-dialog')].map((d) =>
  d.querySelector('.p-dialog-title [title]')?.title ?? d.querySelector('.p-dialog-title')?.textContent);`);
const settledOn = (title) => waitFor(
  () => exec(`const d = [...document.querySelectorAll('.p-dialog.p-dialog-enter-done')].find((el) =>
      (el.querySelector('.p-dialog-title [title]')?.title ?? el.querySelector('.p-dialog-title')?.textContent)
        === arguments[0]);
    return !!d;`, [title]),
  { what: `the "${title}" dialog, shown` },
);
async function nothingOver() {
  try {
    await waitFor(() => exec('return document.querySelectorAll(".p-dialog-mask, .p-dialog").length === 0;'),
      { what: 'nothing left over the studio' });
  } catch (e) {
    await screenshot('assistant-failure.png').catch(() => {});
    throw e;
  }
}
const noToast = () => waitFor(
  () => exec('return document.querySelectorAll(".p-toast-message").length === 0;'),
  { what: 'the last toast to go', timeoutMs: 60000 },
);
const variantCount = () => exec('return Math.max(1, document.querySelectorAll("main span[data-variant-id] [role=button]").length);');
const focused = () => exec(`const el = document.activeElement;
  return el ? { id: el.id, text: el.textContent.trim(), dialog: !!el.closest('.p-dialog') } : null;`);

// The studio answers the pointer: "+ Add variant" adds one, Run sends the run to the provider.
async function studioTakesClicks() {
  await nothingOver();
  await noToast();
  const variants = await variantCount();
  await press(ADD_VARIANT, [], '"+ Add variant"');
  await waitFor(async () => (await variantCount()) === variants + 1, { what: 'one more variant' });
  const sent = provider.chatRequests().length;
  await press(RUN, [], 'Run');
  await waitFor(() => provider.chatRequests().length === sent + variants + 1, { what: 'the run at the provider' });
  await waitFor(() => exec(`return (${RUN})()?.disabled === false;`), { what: 'the run to end' });
  await noToast();
}

// The three ways a person cancels a dialog.
const DISMISS = {
  'Maybe later': () => pressButton('Maybe later', '.p-dialog'),
  Cancel: () => pressButton('Cancel', '.p-dialog'),
  Close: () => pressButton('Close', '.p-dialog'),
  '×': () => press('() => document.querySelector(".p-dialog .p-dialog-header-close")', [], 'the ×'),
  Escape: () => xdotool(['key', 'Escape']),
};

let modelKey;

before(async () => {
  backend = await startFakeBackend();
  provider = await startFakeProvider({ openaiModels: [{ id: 'alpha-1' }] });
  dirs = makeHome('qy-e2e-assistant-');
  app = await App.launch({
    dirs,
    keepHome: true,
    env: { QUILLORY_BACKEND_BASE_URL: backend.baseUrl, QUILLORY_OPENAI_ORIGIN: provider.origin, PATH: fakeBrowser(dirs, backend) },
  });
  ui = pageHelpers(app);
  modelKey = await studioWithOneModel(app, ui, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
    { id: 'alpha-1', displayName: 'Alpha' });
  await ui.type('#prompt-main', 'Summarise the article in three bullet points.');
  win = await app.windowId();
  pointer = pointerHelpers(app, win);
  focusWindow();
});

after(async () => {
  await app?.quit();
  dirs?.remove();
  await backend?.close();
  await provider?.close();
});

test('signed out, Coach asks for sign-in; cancelled any way, first time and later, the studio takes clicks again', async () => {
  for (const [width, height] of SIZES) {
    await resize(width, height);
    for (const way of ['Maybe later', '×', 'Escape']) {
      await noToast();
      await pressButton('Coach');
      await settledOn(SIGN_IN);
      if (way === 'Maybe later') await screenshot(`assistant-sign-in-${width}x${height}.png`);
      assert.deepEqual(await dialogs(), [SIGN_IN], `at ${width} × ${height}, only the sign-in prompt shows`);
      await DISMISS[way]();
      await studioTakesClicks();
    }
  }
  assert.equal(backend.requests.filter((r) => r.path.includes('/quill-assistant/')).length, 0);
});

// Each form dialog: its title, its first field (the focused element's id, or a button's text) and the way
// it is closed at each size.
const FORMS = [
  ['Compose', 'Compose with AI', 'qa-compose-task', ['Cancel', 'Escape']],
  ['Optimize', 'Optimize', 'qa-optimize-target', ['×', 'Cancel']],
  ['Translate', 'Translate syntax', 'qa-translate-from', ['Escape', '×']],
  ['Variations', 'Generate Variations', 'qa-vary-name-0', ['Cancel', 'Escape']],
];

test('signed out, the form dialogs open with the focus in their first field and close by Cancel, × and Escape', async () => {
  for (const [i, [width, height]] of SIZES.entries()) {
    await resize(width, height);
    for (const [button, title, first, ways] of FORMS) {
      await noToast();
      await pressButton(button);
      await settledOn(title);
      await waitFor(async () => (await focused())?.id === first, { what: `the focus in #${first}` });
      if (button === 'Compose') await screenshot(`assistant-compose-${width}x${height}.png`);
      await DISMISS[ways[i]]();
      await nothingOver();
    }
    await studioTakesClicks();
  }
});

test('signed out, Enter in a variation\'s name presses Generate only when a click could; it asks for sign-in', async () => {
  await resize(800, 600);
  await pressButton('Variations');
  await settledOn('Generate Variations');
  await waitFor(async () => (await focused())?.id === 'qa-vary-name-0', { what: 'the focus in the first name' });
  xdotool(['type', '--delay', '30', 'formal']);
  xdotool(['key', 'Return']);
  // Nothing described yet: Enter presses nothing.
  await waitFor(() => exec('return document.getElementById("qa-vary-name-0")?.value === "formal";'),
    { what: 'the typed name' });
  assert.deepEqual(await dialogs(), ['Generate Variations']);
  xdotool(['key', 'Tab']);
  xdotool(['type', '--delay', '30', 'more formal wording']);
  xdotool(['key', 'shift+Tab']);
  await waitFor(async () => (await focused())?.id === 'qa-vary-name-0', { what: 'the focus back in the name' });
  xdotool(['key', 'Return']);
  await settledOn(SIGN_IN);
  assert.deepEqual(await dialogs(), [SIGN_IN]);
  xdotool(['key', 'Escape']);
  await studioTakesClicks();
});

test('signed in, each dialog runs its call, opens with the focus in its first field and closes as asked', async () => {
  await noToast();
  await pressButton('Connect', 'header');
  await waitFor(() => exec('return document.querySelector(\'button[title="Top up credits"]\') !== null;'),
    { what: 'the credits chip', timeoutMs: 120000 });
  const calls = (op) => backend.requests.filter((r) => r.path.endsWith(`/quill-assistant/${op}`));
  backend.assistantResult('coach', { suggestions: [{ title: 'Be specific', suggestedEdit: 'Coached prompt' }] });
  backend.assistantResult('metaprompt', { prompt: 'Composed prompt' });
  backend.assistantResult('vary', { variants: [{ name: 'formal', prompt: 'Formal prompt' }] });

  for (const [i, [width, height]] of SIZES.entries()) {
    await resize(width, height);
    // Coach: its call at once, its suggestions, the focus on "Close" (it has no field).
    const coached = calls('coach').length;
    await noToast();
    await pressButton('Coach');
    await settledOn('Coach this prompt');
    await ui.waitForText('Apply this suggestion');
    assert.equal(calls('coach').length, coached + 1);
    await waitFor(async () => {
      const f = await focused();
      return f?.dialog && f.text === 'Close';
    }, { what: 'the focus on "Close"' });
    await screenshot(`assistant-coach-${width}x${height}.png`);
    await DISMISS[['Close', '×', 'Escape'][i]]();
    await nothingOver();

    // Compose: typed from the keyboard; Enter in Tone generates, as the button would.
    const composed = calls('metaprompt').length;
    await pressButton('Compose');
    await settledOn('Compose with AI');
    await waitFor(async () => (await focused())?.id === 'qa-compose-task', { what: 'the focus in the task' });
    xdotool(['type', '--delay', '30', 'Summarise the news']);
    xdotool(['key', 'Tab']);
    await waitFor(async () => (await focused())?.id === 'qa-compose-tone', { what: 'the focus in Tone' });
    xdotool(['type', '--delay', '30', 'neutral']);
    xdotool(['key', 'Return']);
    await ui.element('#qa-compose-result', 'the composed prompt');
    assert.equal(calls('metaprompt').length, composed + 1);
    assert.deepEqual(calls('metaprompt').at(-1).body.constraints, { tone: 'neutral', outputFormat: 'text' });
    xdotool(['key', 'Escape']);
    await nothingOver();

    // The other three, signed in: the focus in the first field; each closed another way at each size.
    for (const [button, title, first, ways] of FORMS.slice(1)) {
      await pressButton(button);
      await settledOn(title);
      await waitFor(async () => (await focused())?.id === first, { what: `the focus in #${first}` });
      await DISMISS[ways[1 - i]]();
      await nothingOver();
    }

    // Variations: Enter in the name generates once the row is described.
    const varied = calls('vary').length;
    await pressButton('Variations');
    await settledOn('Generate Variations');
    await waitFor(async () => (await focused())?.id === 'qa-vary-name-0', { what: 'the focus in the first name' });
    xdotool(['type', '--delay', '30', 'formal']);
    xdotool(['key', 'Tab']);
    xdotool(['type', '--delay', '30', 'more formal wording']);
    xdotool(['key', 'shift+Tab']);
    await waitFor(async () => (await focused())?.id === 'qa-vary-name-0', { what: 'the focus back in the name' });
    xdotool(['key', 'Return']);
    await ui.element('#qa-vary-result', 'the variant');
    assert.equal(calls('vary').length, varied + 1);
    assert.deepEqual(calls('vary').at(-1).body.variations, [{ name: 'formal', instruction: 'more formal wording' }]);
    xdotool(['key', 'Escape']);
    await studioTakesClicks();
  }
});
