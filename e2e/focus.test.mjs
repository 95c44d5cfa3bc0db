// Where typing lands, with the real keyboard and pointer through the X server, at 800 × 600 and 1280 × 800:
// after "+ Add variant" or a click on a variant's chip the keys go into the prompt box; the model list of
// "Add model to list" takes typed letters into its search at once; Save Scenario's name taken from the
// prompt is replaced by a typed one (and cut before an emoji, so the save goes through); Enter in an
// evaluator's value adds the rule. Screenshots go to <build>/screenshots/.
// Runs under an X server with a window manager: scripts/with-test-env.sh node --test e2e/focus.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, buildDir, waitFor, xdotool } from './lib/app.mjs';
import { startFakeProvider } from './fakes/provider.mjs';
import { pageHelpers } from './lib/page.mjs';
import { addProviderAndModels } from './lib/setup.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');
const SIZES = [[800, 600], [1280, 800]];
const MODELS = [{ id: 'gpt-alpha', name: 'Alpha' }, { id: 'gpt-beta', name: 'Beta' }, { id: 'gpt-gamma', name: 'Gamma' }];

let fake;
let app;
let page;
let win;

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, name), await app.session.screenshot());
}

before(async () => {
  fake = await startFakeProvider({ openaiModels: MODELS });
  app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: fake.origin } });
  page = pageHelpers(app, { onFailure: () => screenshot('focus-failure.png') });
  await page.element('#prompt-main', 'the studio');
  // A provider for the model list; the studio reads it when the page loads again.
  await addProviderAndModels(app, { name: 'Local', kind: 'openai', apiKey: 'sk-e2e' }, [{ id: 'gpt-alpha' }]);
  await app.session.cmd('POST', '/refresh', {});
  await page.element('[data-model-key] label', 'the saved model in the studio');
  win = await app.windowId();
  xdotool(['windowactivate', '--sync', win]);
  xdotool(['windowfocus', '--sync', win]);
});

after(async () => {
  await app?.quit();
  await fake?.close();
});

const exec = (script, args) => app.session.execute(script, args);

const resize = (width, height) => app.resizeViewport(width, height);

function windowOrigin() {
  const out = xdotool(['getwindowgeometry', '--shell', win]);
  const value = (k) => Number((out.match(new RegExp(`^${k}=(-?\\d+)`, 'm')) || [])[1]);
  return { x: value('X'), y: value('Y') };
}

// A person's click: the pointer moved over the element's centre through the X server, then pressed. The
// element is scrolled into view first, and must be what lies under that point (no overlay over it).
async function pointerClick(css, { clicks = 1 } = {}) {
  await page.element(css);
  const at = await waitFor(() => exec(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const r = el.getBoundingClientRect();
     const x = r.left + r.width / 2, y = r.top + r.height / 2;
     const top = document.elementFromPoint(x, y);
     return top && (top === el || el.contains(top)) ? { x, y } : null;`,
    [css],
  ), { what: `${css} under the pointer` });
  const origin = windowOrigin();
  xdotool(['mousemove', '--sync', String(Math.round(origin.x + at.x)), String(Math.round(origin.y + at.y))]);
  xdotool(['click', '--repeat', String(clicks), '--delay', '80', '1']);
}

// Marks the visible element under `scope` whose trimmed text is `text`, for pointerClick.
async function markText(text, scope = 'button') {
  return waitFor(() => exec(
    `const el = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0]
       && !e.disabled && e.offsetParent !== null);
     if (!el) return null;
     el.setAttribute('data-e2e-focus', arguments[0]);
     return '[data-e2e-focus="' + arguments[0] + '"]';`,
    [text, scope],
  ), { what: `${scope} "${text}"` });
}

const typeKeys = (text) => xdotool(['type', '--delay', '60', text]);
const focusedId = () => exec('return document.activeElement ? document.activeElement.id : null;');
const waitForFocus = (id) => waitFor(async () => (await focusedId()) === id, { what: `the focus in #${id}` });
const chipIds = () => exec('return [...document.querySelectorAll("[data-variant-id]")].map((c) => c.dataset.variantId);');
const promptText = () => exec('return document.getElementById("prompt-main").value;');
const waitForPrompt = (text) => waitFor(async () => (await promptText()) === text, { what: `the prompt box to read ${JSON.stringify(text)}` });

// Toasts of earlier steps go first, so none lies over a control that is about to be clicked.
async function noToasts() {
  await exec('document.querySelectorAll(".p-toast-icon-close").forEach((b) => b.click()); return true;');
  await waitFor(() => exec('return document.querySelectorAll(".p-toast-message").length === 0;'), {
    what: 'the toasts to go', timeoutMs: 60000,
  });
}

// A test that fails leaves a screenshot, and no dialog open over the studio for the next one.
function journey(name, run) {
  test(name, async (t) => {
    try {
      await run();
    } catch (e) {
      await screenshot(`focus-failure-${t.name.slice(0, 24).replace(/[^A-Za-z0-9]+/g, '-')}.png`).catch(() => {});
      throw e;
    } finally {
      await exec('document.querySelectorAll(".p-dialog-header-close").forEach((b) => b.click()); return true;');
      await waitFor(() => exec('return !document.querySelector(".p-dialog-mask");'), { what: 'no dialog left open' });
    }
  });
}

// Each size starts from a cleared studio with one variant, on the "Prompt" tab.
async function freshStudio(width, height) {
  await resize(width, height);
  await noToasts();
  await page.clickText('Prompt', '.p-tabview-nav a');
  for (const id of (await chipIds()).slice(1)) {
    await page.click(`[data-variant-id="${id}"] button`);
    await waitFor(async () => !(await chipIds()).includes(id), { what: `variant ${id} deleted` });
  }
  await page.clickText('Reset', 'header button');
  await page.waitForText('Cleared.');
  await noToasts();
  await page.clickText('Prompt', '.p-tabview-nav a');
  await waitFor(async () => (await promptText()) === '' && (await chipIds()).length === 0, { what: 'a cleared editor' });
}

journey('after "+ Add variant", "+ Duplicate" or a click on a chip the keys go into that variant\'s prompt box', async () => {
  for (const [width, height] of SIZES) {
    await freshStudio(width, height);

    // A blank studio: "+ Add variant" adds a blank variant, and a Space typed next is text, not a press.
    await pointerClick(await markText('+ Add variant'));
    await waitFor(async () => (await chipIds()).length === 2, { what: 'the second variant' });
    typeKeys('hi there');
    await waitForPrompt('hi there');
    assert.deepEqual(await chipIds(), ['v1', 'v2']);

    // "+ Duplicate": the copy's box has the focus, the caret after its text.
    await pointerClick(await markText('+ Duplicate'));
    await waitFor(async () => (await chipIds()).length === 3, { what: 'the duplicate' });
    typeKeys(' again');
    await waitForPrompt('hi there again');

    // A click on another chip: its box, caret at the end.
    await pointerClick('[data-variant-id="v2"]');
    await waitForPrompt('hi there');
    typeKeys('!');
    await waitForPrompt('hi there!');
    assert.deepEqual(await chipIds(), ['v1', 'v2', 'v3']);
    assert.equal(await focusedId(), 'prompt-main');
    await screenshot(`focus-variants-${width}x${height}.png`);

    // A double-click on a chip still renames it: the label field takes the keys, not the prompt box.
    await pointerClick('[data-variant-id="v3"]', { clicks: 2 });
    await waitFor(() => exec('return document.activeElement?.getAttribute("aria-label") === "Variant label";'),
      { what: 'the focus in the label field' });
    typeKeys('Third');
    xdotool(['key', 'Return']);
    await waitFor(() => exec('return document.querySelector("[data-variant-id=v3]").textContent.includes("Third");'),
      { what: 'the chip renamed' });
    assert.equal(await promptText(), 'hi there again');
  }
});

journey('the model list takes typed letters into its search as soon as it opens', async () => {
  for (const [width, height] of SIZES) {
    await resize(width, height);
    await noToasts();
    await pointerClick('[aria-label="Add model"]');
    await page.waitForText('Add model to list');
    // The catalogue has loaded when the list can be opened.
    await waitFor(() => exec('return !document.getElementById("add-model").closest(".p-dropdown").classList.contains("p-disabled");'),
      { what: 'the model list to load' });
    await exec('document.getElementById("add-model").closest(".p-dropdown").setAttribute("data-e2e-focus", "model-list"); return true;');
    await pointerClick('[data-e2e-focus="model-list"]');
    await page.element('.p-dropdown-panel input.p-dropdown-filter', 'the open model list');
    typeKeys('beta');
    const shown = () => exec('return [...document.querySelectorAll(".p-dropdown-panel li[role=option]")].map((li) => li.textContent);');
    // The list shows that one model from "bet" on: the search holds every letter once the last is in.
    const search = () => exec('return document.querySelector(".p-dropdown-panel input.p-dropdown-filter").value;');
    await waitFor(async () => JSON.stringify(await shown()) === JSON.stringify(['Beta (gpt-beta)']) && (await search()) === 'beta',
      { what: 'the list searched for "beta"' });
    await screenshot(`focus-model-search-${width}x${height}.png`);

    // Escape closes the list, the next one the dialog.
    xdotool(['key', 'Escape']);
    await waitFor(() => exec('return !document.querySelector(".p-dropdown-panel");'), { what: 'the list to close' });
    xdotool(['key', 'Escape']);
    await waitFor(() => exec('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });
  }
});

journey('Save Scenario: a typed name replaces the one taken from the prompt; that one ends before a cut emoji', async () => {
  const scenarioNames = async () => (await app.invoke('scenarios_list')).value.map((s) => s.name);
  // The prompt set as a paste would.
  const setPrompt = (text) => exec(
    `const area = document.getElementById('prompt-main');
     Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
     area.dispatchEvent(new Event('input', { bubbles: true }));
     return true;`,
    [text],
  );
  for (const [width, height] of SIZES) {
    const letters = `${width}x${height} `.padEnd(79, 'p');

    await freshStudio(width, height);
    await setPrompt(`${letters}q and the rest`);
    await waitForPrompt(`${letters}q and the rest`);
    await pointerClick(await markText('Save Scenario', 'header button'));
    await waitForFocus('s-name');
    await waitFor(() => exec('return document.getElementById("s-name").value === arguments[0];', [`${letters}q`]),
      { what: 'the name taken from the prompt' });
    await screenshot(`focus-save-name-${width}x${height}.png`);
    const typed = `Typed name ${width}`;
    typeKeys(typed);
    await waitFor(() => exec('return document.getElementById("s-name").value === arguments[0];', [typed]),
      { what: 'the typed name in place of the taken one' });
    xdotool(['key', 'Return']);
    await page.waitForText('Scenario saved.');
    assert.ok((await scenarioNames()).includes(typed));

    // The name taken from the prompt, an emoji across its 80th character, saved as it is.
    const prompt = `${letters}\u{1F600} and the rest`;
    await freshStudio(width, height);
    await setPrompt(prompt);
    await waitForPrompt(prompt);
    await pointerClick(await markText('Save Scenario', 'header button'));
    await waitForFocus('s-name');
    xdotool(['key', 'Return']);
    await page.waitForText('Scenario saved.');
    assert.ok((await scenarioNames()).includes(letters), JSON.stringify(await scenarioNames()));
  }
});

journey('Enter in an evaluator\'s value adds the rule, as "Add" does', async () => {
  for (const [width, height] of SIZES) {
    await freshStudio(width, height);
    await pointerClick(await markText('Model params', '.p-tabview-nav a'));
    await pointerClick('[aria-label="Evaluator value"]');
    await waitFor(() => exec('return document.activeElement?.getAttribute("aria-label") === "Evaluator value";'),
      { what: 'the focus in the value field' });
    typeKeys('ok');
    xdotool(['key', 'Return']);
    await page.waitForText('Evaluator 1 · contains');
    const params = JSON.parse(await exec('return document.getElementById("model-params").value;'));
    assert.deepEqual(params.evaluators, [{ name: 'Evaluator 1', type: 'contains', text: 'ok', mode: 'contains' }]);
    assert.equal(await exec('return document.querySelector("[aria-label=\\"Evaluator value\\"]").value;'), '');

    // Enter with an empty value says what "Add" says.
    xdotool(['key', 'Return']);
    await page.waitForText('Evaluator value is required.');
    await screenshot(`focus-evaluator-${width}x${height}.png`);
  }
});
