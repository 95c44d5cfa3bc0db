// The studio's main road in the real program, against a fake provider on 127.0.0.1: a provider with its
// key, two saved models from its live list, two variants with a placeholder, a run across both models with
// evaluation, out-of-order replies and a double press of Run, a failing model, and a fal.ai image model with a
// reference image picked through the dialog seam. Screenshots of the grid go to <build>/screenshots/.
// Runs under an X server with a window manager: scripts/with-test-env.sh node e2e/studio.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, buildDir, sleep, waitFor } from './lib/app.mjs';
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
    openaiModels: [{ id: 'alpha-1', name: 'Alpha One' }, { id: 'beta-2' }],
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
  await waitFor(() => exec('return !!document.querySelector("#prompt-main");'), { what: 'the studio', timeoutMs: 15000 });
});

after(async () => {
  await app?.quit();
  await fake?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// ---- page helpers -------------------------------------------------------------------------------------

const exec = (script, args) => app.session.execute(script, args);

async function element(css, what = css) {
  try {
    return await waitFor(() => app.session.find(css), { what, timeoutMs: 8000 });
  } catch (e) {
    await screenshot('studio-failure.png').catch(() => {});
    throw e;
  }
}

// Overlays fade out (dialog masks, dropdown panels): a click they intercept is tried again.
async function click(css) {
  await waitFor(async () => {
    try {
      await app.session.click(await element(css));
      return true;
    } catch (e) {
      if (/intercepted|not interactable/.test(e.message)) return false;
      throw e;
    }
  }, { what: `a click on ${css}`, timeoutMs: 8000 });
}

// Marks the first element under `scope` whose trimmed text is `text`, so WebDriver can click it for real.
async function clickText(text, scope = 'button') {
  const mark = await waitFor(
    () => exec(
      `const el = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0]
         && !e.disabled && e.offsetParent !== null);
       if (!el) return null;
       const mark = 'm' + Math.random().toString(36).slice(2);
       el.setAttribute('data-e2e', mark);
       return mark;`,
      [text, scope],
    ),
    { what: `${scope} "${text}"`, timeoutMs: 8000 },
  );
  await click(`[data-e2e="${mark}"]`);
}

async function type(css, text, { clear = false } = {}) {
  const id = await element(css);
  if (clear) await app.session.cmd('POST', `/element/${id}/clear`, {});
  await app.session.sendKeys(id, text);
}

// Opens the PrimeReact dropdown whose input has `inputId` and picks the option labelled `label`.
async function pick(inputId, label) {
  await waitFor(
    () => exec(
      `const box = document.getElementById(arguments[0])?.closest('.p-dropdown');
       if (!box || box.classList.contains('p-disabled')) return false;
       box.setAttribute('data-e2e-dropdown', arguments[0]);
       return true;`,
      [inputId],
    ),
    { what: `dropdown ${inputId}`, timeoutMs: 8000 },
  );
  await click(`[data-e2e-dropdown="${inputId}"]`);
  await click(`li[role="option"][aria-label="${label}"]`);
  await waitFor(() => exec('return !document.querySelector(".p-dropdown-panel");'), { what: 'the dropdown to close' });
}

// Dialogs fade out: their mask would take the next click.
const noDialog = () => waitFor(() => exec('return !document.querySelector(".p-dialog-mask");'), { what: 'the dialog to close' });

const pageText = () => exec('return document.body.innerText;');
const waitText = (text, timeoutMs = 8000) =>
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
    { what: 'the run to finish', timeoutMs: 15000 },
  );
}

// ---- the road -------------------------------------------------------------------------------------------

test('a fresh start has no providers and no saved models', async () => {
  assert.deepEqual(await app.invoke('providers_list'), { ok: true, value: [] });
  assert.deepEqual(await app.invoke('saved_models_list'), { ok: true, value: [] });
  assert.ok((await pageText()).includes('No saved models yet. Use + to add a provider model and set its modality.'));
  assert.equal(await exec('return document.querySelector(\'[aria-label="Add model"]\').disabled;'), true);
});

test('a provider is added with its key, which is sent once and never shown back', async () => {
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
  await addSavedModel('Alpha One (alpha-1)');
  await addSavedModel('beta-2');
  const listings = fake.requests.filter((r) => r.method === 'GET' && r.path === '/v1/models');
  assert.ok(listings.length >= 2);
  assert.ok(listings.every((r) => r.headers.authorization === 'Bearer sk-e2e-secret'));
  const models = (await app.invoke('saved_models_list')).value;
  assert.deepEqual(models.map((m) => [m.displayName, m.modelId, m.modality]), [['Alpha One', 'alpha-1', 'text'], ['beta-2', 'beta-2', 'text']]);
});

test('two variants × two models: all at once, graded, replies out of order, Run pressed twice', async () => {
  const alpha = await keyOf('alpha-1');
  const beta = await keyOf('beta-2');
  await click(`[data-model-key="${alpha}"] label`);
  await click(`[data-model-key="${beta}"] label`);
  await waitText('Multi-model run · 2 model(s) selected');

  await type('#prompt-main', 'Tell {{topic}} briefly');
  await clickText('+ Add variant');
  await type('#prompt-main', 'Explain {topic} to a child', { clear: true });
  await clickText('Values', '.p-tabview-nav a');
  await type('#ph-topic', 'tides');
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
  await sleep(150);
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

test('a fal.ai model with a reference image picked through the dialog returns an image that is shown', async () => {
  await addProvider('fal.ai', 'fal-e2e-key');
  await addSavedModel(`Flux i2i (${FAL_MODEL})`, { provider: 'fal.ai', modality: 'Image', referenceImage: true });
  await click('[aria-label="Models"]');
  const alpha = await keyOf('alpha-1');
  const beta = await keyOf('beta-2');
  const flux = await keyOf(FAL_MODEL);
  // The text models go; with them unticked the image model can be ticked.
  for (const key of [alpha, beta]) await click(`[data-model-key="${key}"] label`);
  await click(`[data-model-key="${flux}"] label`);
  await element('[aria-label="fal.ai inputs"]');
  assert.ok((await exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\').innerText;')).includes('Reference image'));

  await clickText('Choose file…');
  await waitFor(() => exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\').innerText.includes("reference photo.png");'),
    { what: 'the chosen file in its slot' });
  await clickText('Change…');

  // One variant: the result shows in its tab with the image output.
  await click('[aria-label="Delete variant v2"]');
  await clickText('Prompt', '.p-tabview-nav a');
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
