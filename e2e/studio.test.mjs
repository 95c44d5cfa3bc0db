// The studio's main road in the real program, against a fake provider on 127.0.0.1: a provider with its
// key, two saved models from its live list, two variants with a placeholder, a run across both models with
// evaluation, out-of-order replies and a double press of Run, a failing model, a provider save that reloads the
// studio without losing the editor's state, a fal.ai image model with a reference image picked through the
// dialog seam, and a double click on a dialog's "Save". Each journey sets up what it needs (through the page,
// as a person would) when an earlier one has not left it. Screenshots go to <build>/screenshots/.
// Runs under an X server with a window manager: scripts/with-test-env.sh node e2e/studio.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, buildDir, waitFor } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { makePng, startFakeProvider } from './fakes/provider.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');
const FAL_MODEL = 'fal-ai/flux/dev/image-to-image';

let app;
let fake;
let scratch;
let refPath;
let refPng;

before(async () => {
  fake = await startFakeProvider({
    openaiModels: [{ id: 'alpha-1', name: 'Alpha One' }, { id: 'beta-2' }, { id: 'gamma-3' }],
    falModels: [{ id: FAL_MODEL, name: 'Flux i2i', category: 'image-to-image' }],
  });
  scratch = mkdtempSync(path.join(tmpdir(), 'qy-studio-e2e-'));
  refPath = path.join(scratch, 'reference photo.png');
  refPng = makePng(24, 16, [200, 60, 40]);
  writeFileSync(refPath, refPng);
  app = await App.launch({
    env: {
      QUILLORY_OPENAI_ORIGIN: fake.origin,
      QUILLORY_FAL_RUN_ORIGIN: fake.origin,
      QUILLORY_FAL_API_ORIGIN: fake.origin,
      QUILLORY_TEST_DIALOG_RESPONSE: JSON.stringify([refPath]),
    },
  });
  // Room for the grid: the window opens at 800 × 600.
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  await waitFor(() => exec('return !!document.querySelector("#prompt-main");'), { what: 'the studio', timeoutMs: 60000 });
});

after(async () => {
  await app?.quit();
  await fake?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// ---- page helpers -------------------------------------------------------------------------------------

const exec = (script, args) => app.session.execute(script, args);

const { element, click, clickText, type, pick } = pageHelpers(() => app,
  { timeoutMs: 60000, onFailure: () => screenshot('studio-failure.png') });

// Dialogs fade out: their mask would take the next click.
const noDialog = () => waitFor(() => exec('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });

const pageText = () => exec('return document.body.innerText;');
const waitText = (text, timeoutMs = 60000) =>
  waitFor(async () => (await pageText()).includes(text), { what: `"${text}" on the page`, timeoutMs });

async function screenshot(name) {
  mkdirSync(screenshotDir, { recursive: true });
  writeFileSync(path.join(screenshotDir, name), await app.session.screenshot());
}

function cells() {
  return exec(
    `return [...document.querySelectorAll('[data-testid="variant-model-matrix"] td')].map((td) => ({
       variant: td.dataset.variantId, key: td.dataset.modelKey, status: td.dataset.status,
       body: td.querySelector('[data-cell-body]').textContent, latency: td.querySelector('[data-latency]').textContent,
       eval: (td.querySelector('[title$="evaluators passed"], [title$="evaluators failed"]') || {}).textContent || '' }));`,
  );
}

async function keyOf(modelId) {
  const models = (await app.invoke('saved_models_list')).value;
  const m = models.find((s) => s.modelId === modelId);
  assert.ok(m, `a saved model ${modelId}`);
  return `${m.providerId}::${m.modelId}`;
}

async function addProvider(kind, key) {
  await click('[aria-label="Providers"]');
  await click('[aria-label="Add provider"]');
  await element('#p-name');
  if (kind) await pick('p-kind', kind);
  await type('#p-key', key);
  await clickText('Save');
  await noDialog();
  // Saving reloads the providers behind the loading screen, then the studio comes back.
  await waitText('Saved.').catch(async (e) => { await screenshot('debug-provider.png'); throw e; });
  await element('#prompt-main');
}

async function addSavedModel(label, { provider, modality, referenceImage } = {}) {
  await click('[aria-label="Models"]');
  await click('[aria-label="Add model"]');
  await element('#add-model');
  if (provider) await pick('add-prov', provider);
  await pick('add-model', label);
  if (modality) await pick('add-modality', modality);
  if (referenceImage) await click('label[for="add-refimg"]');
  await clickText('Save');
  await noDialog();
  await waitText('Model saved to your list.');
}

const runButton = `[...document.querySelectorAll('button')].find((b) => /^(Run|Running)/.test(b.textContent.trim()))`;

async function waitRunEnd(jobs) {
  await waitFor(
    () => exec(`const b = ${runButton}; return b && !b.textContent.includes('Running') && arguments[0] <=
      document.querySelectorAll('[data-testid="variant-model-matrix"] td:not([data-status="running"]):not([data-status="queued"]), [role="tab"][data-status="completed"], [role="tab"][data-status="failed"]').length;`, [jobs]),
    { what: 'the run to finish', timeoutMs: 60000 },
  );
}

// ---- state a journey needs, made through the page when an earlier journey has not left it -------------------

const providersOfKind = async (kind) =>
  (await app.invoke('providers_list')).value.filter((p) => p.provider_kind === kind);
const savedModel = async (modelId) => (await app.invoke('saved_models_list')).value.find((m) => m.modelId === modelId);

async function ensureProvider(kind, label, key) {
  if ((await providersOfKind(kind)).length === 0) await addProvider(label, key);
}

async function ensureSavedModel(modelId, label, options) {
  if (!(await savedModel(modelId))) await addSavedModel(label, options);
}

async function ensureTextModels() {
  await ensureProvider('openai', null, 'sk-e2e-secret');
  await ensureSavedModel('alpha-1', 'Alpha One (alpha-1)', { provider: 'OpenAI' });
  await ensureSavedModel('beta-2', 'beta-2', { provider: 'OpenAI' });
}

async function ensureFalModel() {
  await ensureProvider('fal', 'fal.ai', 'fal-e2e-key');
  await ensureSavedModel(FAL_MODEL, `Flux i2i (${FAL_MODEL})`,
    { provider: 'fal.ai', modality: 'Image', referenceImage: true });
}

const tickedKeys = () => exec(
  `return [...document.querySelectorAll('[data-model-key]')]
     .filter((row) => row.querySelector('input[type="checkbox"]')?.checked).map((row) => row.dataset.modelKey);`,
);

async function toggleModel(key, ticked) {
  await click(`[data-model-key="${key}"] label`);
  await waitFor(async () => (await tickedKeys()).includes(key) === ticked,
    { what: `${key} ${ticked ? 'ticked' : 'unticked'}` });
}

// Exactly `keys` selected, in that order. Everything is unticked first: a ticked model hides the models of
// other kinds.
async function selectOnly(keys) {
  await click('[aria-label="Models"]');
  for (const key of await tickedKeys()) await toggleModel(key, false);
  for (const key of keys) await toggleModel(key, true);
  await waitText(keys.length > 0 ? `Multi-model run · ${keys.length} model(s) selected`
    : 'Select models in the sidebar, then compose your prompt');
}

const activeEditorTab = () =>
  exec('return document.querySelector(\'.p-tabview-nav [role="tab"][aria-selected="true"]\')?.textContent ?? null;');

async function editorTab(name) {
  await clickText(name, '.p-tabview-nav a');
  await waitFor(async () => (await activeEditorTab()) === name, { what: `the editor's "${name}" tab` });
}

const runIdle = () => waitFor(() => exec(`const b = ${runButton}; return !!b && !b.textContent.includes('Running');`),
  { what: 'no run in flight', timeoutMs: 60000 });

const variantDeleteButtons = () => exec(
  'return [...document.querySelectorAll(\'[aria-label^="Delete variant "]\')].map((b) => b.getAttribute("aria-label"));',
);

// One prompt variant, shown on the Prompt tab.
async function singleVariant() {
  await runIdle();
  await editorTab('Prompt');
  for (let left = await variantDeleteButtons(); left.length > 0; left = await variantDeleteButtons()) {
    await click(`[aria-label="${left[left.length - 1]}"]`);
    await waitFor(async () => (await variantDeleteButtons()).length < left.length, { what: 'a variant to go' });
  }
}

async function twoVariants(first, second) {
  await singleVariant();
  await type('#prompt-main', first, { clear: true });
  await clickText('+ Add variant');
  await waitFor(async () => (await variantDeleteButtons()).length === 2, { what: 'the second variant' });
  await type('#prompt-main', second, { clear: true });
}

// The evaluation rule the text journeys add: answers that mention "alpha" pass.
async function ensureAlphaRule() {
  await editorTab('Model params');
  if ((await pageText()).includes('mentions alpha · contains')) return;
  await type('[aria-label="Evaluator name"]', 'mentions alpha', { clear: true });
  await type('[aria-label="Evaluator value"]', 'alpha', { clear: true });
  await clickText('Add');
  await waitText('mentions alpha · contains');
}

const resultsView = () => exec(
  `const tabs = document.querySelector('[role="tablist"][aria-label="Results"]');
   if (!tabs) return null;
   return { tabs: [...tabs.querySelectorAll('[role="tab"]')].map((t) => [t.textContent, t.dataset.status]),
            panel: tabs.parentElement.innerText };`,
);

// ---- the road -------------------------------------------------------------------------------------------

test('a fresh start has no providers and no saved models', async () => {
  assert.deepEqual(await app.invoke('providers_list'), { ok: true, value: [] });
  assert.deepEqual(await app.invoke('saved_models_list'), { ok: true, value: [] });
  assert.ok((await pageText()).includes('No saved models yet. Use + to add a provider model and set its modality.'));
  assert.equal(await exec('return document.querySelector(\'[aria-label="Add model"]\').disabled;'), true);
});

test('a provider is added with its key, which is sent once and never shown back', async () => {
  assert.deepEqual((await app.invoke('providers_list')).value, [], 'this journey adds the first provider: none may exist yet');
  await addProvider(null, 'sk-e2e-secret');
  const providers = (await app.invoke('providers_list')).value;
  assert.equal(providers.length, 1);
  assert.deepEqual([providers[0].name, providers[0].provider_kind, providers[0].has_api_key], ['OpenAI', 'openai', true]);
  assert.ok((await pageText()).includes('OpenAI · key stored'));
  assert.ok(!(await pageText()).includes('sk-e2e-secret'));

  // The edit dialog opens with an empty key field.
  await click('[aria-label="Edit OpenAI"]');
  await element('#p-key');
  assert.equal(await exec('return document.querySelector("#p-key").value;'), '');
  assert.equal(await exec('return document.querySelector("#p-key").type;'), 'password');
  await clickText('Cancel');
  await noDialog();
});

test('two saved models come from the provider\'s live list', async () => {
  await ensureProvider('openai', null, 'sk-e2e-secret');
  assert.deepEqual((await app.invoke('saved_models_list')).value, [], 'this journey saves the first models: none may exist yet');
  await addSavedModel('Alpha One (alpha-1)', { provider: 'OpenAI' });
  await addSavedModel('beta-2', { provider: 'OpenAI' });
  const listings = fake.requests.filter((r) => r.method === 'GET' && r.path === '/v1/models');
  assert.ok(listings.length >= 2);
  assert.ok(listings.every((r) => r.headers.authorization === 'Bearer sk-e2e-secret'));
  const models = (await app.invoke('saved_models_list')).value;
  assert.deepEqual(models.map((m) => [m.displayName, m.modelId, m.modality]), [['Alpha One', 'alpha-1', 'text'], ['beta-2', 'beta-2', 'text']]);
});

test('two variants × two models: all at once, graded, replies out of order, Run pressed twice', async () => {
  await ensureTextModels();
  const alpha = await keyOf('alpha-1');
  const beta = await keyOf('beta-2');
  await selectOnly([alpha, beta]);
  await waitText('Multi-model run · 2 model(s) selected');

  await twoVariants('Tell {{topic}} briefly', 'Explain {topic} to a child');
  await editorTab('Model params');
  // No evaluation rule but the one this journey adds.
  await type('#model-params', '{}', { clear: true });
  await clickText('Values', '.p-tabview-nav a');
  await type('#ph-topic', 'tides', { clear: true });
  await clickText('Model params', '.p-tabview-nav a');
  await type('[aria-label="Evaluator name"]', 'mentions alpha');
  await type('[aria-label="Evaluator value"]', 'alpha');
  await clickText('Add');
  await waitText('mentions alpha · contains');
  assert.ok(await exec(`return ${runButton}.textContent.includes('Run · 2×2 = 4');`));

  // alpha answers last, beta first.
  fake.behave('alpha-1', { delayMs: 700 });
  fake.behave('beta-2', { delayMs: 40 });
  const before = fake.chatRequests().length;
  await exec(`const b = ${runButton}; b.click(); b.click(); return true;`);
  // The third press while the run is in flight.
  await waitFor(() => exec(`return ${runButton}.textContent.includes('Running');`), { what: 'the run to start' });
  await exec(`${runButton}.click(); return true;`);
  await waitRunEnd(4);
  await screenshot('studio-grid.png');

  const sent = fake.chatRequests().slice(before);
  assert.equal(sent.length, 4, 'one request per variant and model, however often Run is pressed');
  assert.ok(sent.every((r) => !('evaluators' in r.body)), 'the page keeps its evaluation rules to itself');
  assert.deepEqual(sent.map((r) => `${r.body.model}|${r.body.messages[0].content}`).sort(), [
    'alpha-1|Explain tides to a child', 'alpha-1|Tell tides briefly', 'beta-2|Explain tides to a child', 'beta-2|Tell tides briefly',
  ]);

  const grid = await cells();
  assert.equal(grid.length, 4);
  for (const c of grid) {
    assert.equal(c.status, 'done');
    const model = c.key === alpha ? 'alpha-1' : 'beta-2';
    const prompt = c.variant === 'v1' ? 'Tell tides briefly' : 'Explain tides to a child';
    assert.equal(c.body, `${model} says: ${prompt}`);
    assert.match(c.latency, /^\d+\.\d\ds$/);
    assert.equal(c.eval, model === 'alpha-1' ? 'eval ✓' : 'eval ✗');
  }
  assert.ok(grid.filter((c) => c.key === alpha).every((c) => Number.parseFloat(c.latency) >= 0.69));
  await waitText('4 runs completed (2 variants × 2 models).');
});

test('a failing model shows its error text in its cells', async () => {
  await ensureTextModels();
  await runIdle();
  await selectOnly([await keyOf('alpha-1'), await keyOf('beta-2')]);
  await twoVariants('Tell {{topic}} briefly', 'Explain {topic} to a child');
  assert.ok(await exec(`return ${runButton}.textContent.includes('Run · 2×2 = 4');`), 'two variants × two models to run');
  fake.behave('alpha-1', {});
  fake.behave('beta-2', { status: 429, body: { error: { message: 'slow down' } } });
  await exec(`${runButton}.click(); return true;`);
  await waitRunEnd(4);
  await waitText('2 ok, 2 failed.');
  await screenshot('studio-grid-failure.png');
  const beta = await keyOf('beta-2');
  const grid = await cells();
  for (const c of grid.filter((x) => x.key === beta)) {
    assert.equal(c.status, 'failed');
    assert.equal(c.body, 'chat failed (429 Too Many Requests): {"error":{"message":"slow down"}}');
  }
  assert.ok(grid.filter((x) => x.key !== beta).every((c) => c.status === 'done'));
});

test('a provider save shows the loading screen and brings the editor back on its first tab; prompt, selection and results stay', async () => {
  await ensureTextModels();
  const alpha = await keyOf('alpha-1');
  await selectOnly([alpha]);
  await singleVariant();
  await type('#prompt-main', 'Keep this prompt as it is', { clear: true });
  fake.behave('alpha-1', {});
  const sent = fake.chatRequests().length;
  await exec(`${runButton}.click(); return true;`);
  await waitFor(() => fake.chatRequests().length > sent, { what: 'the run to reach the fake' });
  await waitRunEnd(1);
  // The tabs of an earlier run may still show for a moment: wait for this run's one result.
  const results = await waitFor(async () => {
    const view = await resultsView();
    return view && view.tabs.length === 1 && view.panel.includes('alpha-1 says: Keep this prompt as it is') ? view : null;
  }, { what: 'the result of this run' });
  assert.deepEqual(results.tabs, [['OpenAI::alpha-1', 'completed']]);
  await editorTab('Model params');

  await exec(
    `window.__qySawLoading = false;
     window.__qyLoadingObserver = new MutationObserver((records) => {
       for (const r of records) for (const n of r.addedNodes)
         if ((n.textContent || '').includes('Loading workspace…')) window.__qySawLoading = true;
     });
     window.__qyLoadingObserver.observe(document.body, { childList: true, subtree: true });
     return true;`,
  );
  // Saving the provider unchanged is enough: every save reloads the list.
  await click('[aria-label="Providers"]');
  await click('[aria-label="Edit OpenAI"]');
  await element('#p-name');
  await clickText('Save');
  await noDialog();
  await waitText('Saved.');
  await element('#prompt-main');
  assert.equal(await exec('window.__qyLoadingObserver.disconnect(); return window.__qySawLoading;'), true,
    'the loading screen showed for the reload');
  assert.equal(await activeEditorTab(), 'Prompt');
  assert.equal(await exec('return document.querySelector("#prompt-main").value;'), 'Keep this prompt as it is');
  await waitText('Multi-model run · 1 model(s) selected');
  assert.deepEqual(await resultsView(), results);
  await click('[aria-label="Models"]');
  assert.deepEqual(await tickedKeys(), [alpha]);
  const openai = await providersOfKind('openai');
  assert.deepEqual(openai.map((p) => [p.name, p.has_api_key]), [['OpenAI', true]], 'the key stays stored');
  await screenshot('studio-after-provider-save.png');
});

test('a fal.ai model with a reference image picked through the dialog returns an image that is shown', async () => {
  await ensureFalModel();
  await runIdle();
  const flux = await keyOf(FAL_MODEL);
  // The text models go; with them unticked the image model can be ticked.
  await selectOnly([flux]);
  await element('[aria-label="fal.ai inputs"]');
  assert.ok((await exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\').innerText;')).includes('Reference image'));

  await clickText('Choose file…');
  await waitFor(() => exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\').innerText.includes("reference photo.png");'),
    { what: 'the chosen file in its slot' });
  await clickText('Change…');

  // One variant: the result shows in its tab with the image output, graded by the rule (it fails: no "alpha").
  await ensureAlphaRule();
  await singleVariant();
  await type('#prompt-main', 'A red square', { clear: true });
  const before = fake.requests.length;
  await exec(`${runButton}.click(); return true;`);
  await waitRunEnd(1);
  await waitFor(() => exec('const img = document.querySelector(\'[data-asset-type="image"] img\'); return !!img && img.complete && img.naturalWidth > 0;'),
    { what: 'the image output to load' });
  await screenshot('studio-fal-image.png');

  const run = fake.requests.slice(before).find((r) => r.method === 'POST' && r.model === FAL_MODEL);
  assert.ok(run, 'the fal.ai run reached the fake');
  assert.equal(run.headers.authorization, 'Key fal-e2e-key');
  assert.equal(run.body.prompt, 'A red square');
  assert.deepEqual(run.body.image_urls, [`data:image/png;base64,${refPng.toString('base64')}`]);
  assert.ok(!('evaluators' in run.body));
  const src = await exec('return document.querySelector(\'[data-asset-type="image"] img\').getAttribute("src");');
  assert.equal(src, `${fake.origin}/files/out.png`);
  assert.equal(await exec('return document.querySelector(\'[data-field="status"]\').textContent;'), 'completed');
  assert.equal(await exec('return document.querySelector(\'[data-field="evaluation"]\').textContent;'), 'Failed');
});

test('"Save" of "Add provider" double-clicked saves one provider', async () => {
  assert.deepEqual(await providersOfKind('groq'), [], 'this journey adds the first Groq provider: none may exist yet');
  await click('[aria-label="Providers"]');
  await click('[aria-label="Add provider"]');
  await element('#p-name');
  await pick('p-kind', 'Groq');
  await type('#p-key', 'gsk-e2e');
  const save = await waitFor(
    () => exec(
      `const b = [...document.querySelectorAll('.p-dialog-footer button')].find((e) => e.textContent.trim() === 'Save');
       if (!b) return null;
       b.setAttribute('data-e2e', 'provider-save');
       return true;`,
    ),
    { what: 'the dialog\'s "Save"' },
  );
  assert.ok(save);
  await app.session.doubleClick(await element('[data-e2e="provider-save"]'));
  await noDialog();
  await waitText('Saved.');
  await element('#prompt-main');
  const groq = await providersOfKind('groq');
  assert.deepEqual(groq.map((p) => [p.name, p.has_api_key]), [['Groq', true]]);
  assert.equal(await exec('return [...document.querySelectorAll("[aria-label=\'Edit Groq\']")].length;'), 1);
});

// Every toast on screen as [severity, text].
const toastTexts = () => exec(
  `return [...document.querySelectorAll('.p-toast-message')].map((t) =>
     [(t.className.match(/p-toast-message-(success|info|warn|error)/) || [])[1], t.innerText]);`,
);
const toastsSaying = (toasts, text) => toasts.filter(([, t]) => t.includes(text)).length;

test('the saved-model dialog\'s "Save" and a row\'s "Remove", double-clicked, act once', async () => {
  await ensureProvider('openai', null, 'sk-e2e-secret');
  assert.equal(await savedModel('gamma-3'), undefined, 'this journey saves gamma-3: it may not be saved yet');
  await runIdle();
  // With nothing selected every saved model is listed, the new one too.
  await selectOnly([]);
  await click('[aria-label="Add model"]');
  await element('#add-model');
  await pick('add-prov', 'OpenAI');
  await pick('add-model', 'gamma-3');
  await exec(
    `[...document.querySelectorAll('.p-dialog-footer button')].find((e) => e.textContent.trim() === 'Save')
       .setAttribute('data-e2e', 'model-save');
     return true;`,
  );
  // Toasts of earlier saves would be counted with this one's.
  await waitFor(async () => toastsSaying(await toastTexts(), 'Model saved to your list.') === 0,
    { what: 'earlier toasts to go', timeoutMs: 60000 });
  await app.session.doubleClick(await element('[data-e2e="model-save"]'));
  await noDialog();
  const row = '[aria-label="Remove gamma-3"]';
  await element(row);
  await waitText('Model saved to your list.');
  assert.deepEqual((await app.invoke('saved_models_list')).value.filter((m) => m.modelId === 'gamma-3').length, 1);
  const afterSave = await toastTexts();
  assert.equal(toastsSaying(afterSave, 'Model saved to your list.'), 1, JSON.stringify(afterSave));
  assert.deepEqual(afterSave.filter(([severity]) => severity === 'error'), [], 'no second save refused as a duplicate');

  await app.session.doubleClick(await element(row));
  await waitFor(async () => !(await exec(`return !!document.querySelector('${row}');`)), { what: 'the row to go' });
  await waitText('Model removed from list.');
  assert.equal(await savedModel('gamma-3'), undefined);
  const afterRemove = await toastTexts();
  assert.equal(toastsSaying(afterRemove, 'Model removed from list.'), 1, JSON.stringify(afterRemove));
  assert.deepEqual(afterRemove.filter(([severity]) => severity === 'error'), []);
});
