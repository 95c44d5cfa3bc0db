// The account road in the real window against a fake backend: browser sign-in through a fake xdg-open that
// completes the session, the balance in the header, the expired-session refresh and retry, the five assistant
// dialogs, consented telemetry in batches, the erase from Settings, the close hand-over, and the tokens kept only
// in the keyring across a restart.
// Runs alone (focus): every focus of the window refreshes the session, and the journey counts tokens.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { App, makeHome, waitFor } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { addProviderAndModels } from './lib/setup.mjs';
import { startFakeBackend } from './fakes/backend.mjs';

let fake;
let dirs;
let env;
let app;
let ui;
const openedLog = () => path.join(dirs.root, 'opened.txt');
const opened = () => (existsSync(openedLog()) ? readFileSync(openedLog(), 'utf8').split('\n').filter(Boolean) : []);

// A stand-in for the desktop's xdg-open: notes each address, and "signs in" on the fake backend's login page
// the way a browser would, by loading it. Other addresses (the billing pages) are only noted.
function fakeBrowser() {
  const bin = path.join(dirs.root, 'fake-bin');
  mkdirSync(bin, { recursive: true });
  const script = `#!/bin/sh
printf '%s\\n' "$1" >> '${openedLog()}'
case "$1" in
  '${fake.origin}'/*) exec '${process.execPath}' -e 'fetch(process.argv[1]).then(() => {}, () => process.exit(1))' "$1" ;;
esac
exit 0
`;
  writeFileSync(path.join(bin, 'xdg-open'), script, { mode: 0o755 });
  return `${bin}:${process.env.PATH}`;
}

async function launch() {
  app = await App.launch({ dirs, env, keepHome: true });
  ui = pageHelpers(app);
}

// A fresh page: wait for the new document, not the one being left.
async function reloadPage() {
  await ui.exec('window.__qyBeforeReload = true; location.reload(); return true;');
  await waitFor(() => ui.exec('return !window.__qyBeforeReload && document.readyState === "complete";'),
    { what: 'the reloaded page', timeoutMs: 120000 });
  await app.waitForBridge();
}

const MODEL_ID = 'alpha-1';
let modelKey;
let modelLabel;

before(async () => {
  fake = await startFakeBackend();
  dirs = makeHome('qy-e2e-account-');
  env = { QUILLORY_BACKEND_BASE_URL: fake.baseUrl, PATH: fakeBrowser() };
  await launch();
});

after(async () => {
  await app?.quit();
  dirs?.remove();
  await fake?.close();
});

const chipText = () =>
  ui.exec('const c = document.querySelector(\'button[title="Top up credits"]\'); return c ? c.textContent : null;');
const editorText = () => ui.exec('return document.getElementById("prompt-main")?.value ?? null;');
const assistantCalls = (op) => fake.of('POST', `/gateway/quillory-registry-service/registry/quill-assistant/${op}`);
const events = () => fake.batches.flat();
// The Privacy section of Settings: its box and the consent line under it.
const privacyBox = () =>
  ui.exec(`const s = document.querySelector('section[aria-labelledby="privacy-heading"]');
    const lines = [...s.querySelectorAll('div')].map((d) => d.textContent.trim());
    return { ticked: s.querySelector('#telemetry-consent').checked,
             line: lines.find((t) => t.startsWith('Currently') || t.startsWith('No choice')) ?? null };`);

test('a first start without tokens checks nothing and offers Connect; sign-in through the browser shows the balance', async () => {
  // The keyring belongs to the whole test session: start from an empty one, with a fresh page.
  await ui.waitForText('Not signed in');
  await app.invoke('account_tokens_clear');
  const seen = fake.requests.length;
  await reloadPage();
  await waitFor(() => fake.requests.slice(seen).some((r) => r.path === '/auth/refresh'), { what: 'the session check' });
  await ui.waitForText('Not signed in');
  const checks = fake.requests.slice(seen);
  assert.equal(checks.filter((r) => r.path === '/auth/verify').length, 0);
  assert.deepEqual(checks.filter((r) => r.path === '/auth/refresh').map((r) => r.body), [{}]);
  // Consent for the rest of the journey, as the consent dialog would store it.
  await ui.exec('localStorage.setItem("telemetry.consent", "granted"); return true;');

  await ui.clickText('Connect');
  await waitFor(async () => (await chipText()) === '$175.50', { what: 'the credits chip', timeoutMs: 120000 });
  await ui.waitForText('Ada Lovelace');
  assert.equal(opened().length, 1);
  assert.match(opened()[0], /\/login\?session=sess-1$/);
  const verify = fake.of('GET', '/auth/verify').at(-1);
  assert.equal(verify.cookies.accessToken, 'acc-1');
  assert.equal(fake.of('GET', '/subscriptions/current').at(-1).cookies.accessToken, 'acc-1');
  const stored = await app.invoke('account_tokens_load');
  assert.deepEqual(stored, { ok: true, value: { accessToken: 'acc-1', refreshToken: 'ref-1' } });
});

test('each of the five dialogs sends its request and applies its canned result to the prompt', async () => {
  // One saved model, then a fresh page so the studio lists it; the session comes back from the keyring.
  [modelKey] = (await addProviderAndModels(app, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
    [{ id: MODEL_ID, displayName: 'Alpha' }])).keys;
  modelLabel = `OpenAI::${MODEL_ID}`;
  await reloadPage();
  await waitFor(async () => (await chipText()) === '$175.50', { what: 'the session after the reload', timeoutMs: 120000 });
  await ui.click(`[data-model-key="${modelKey}"] label`);
  await ui.waitForText('1 model(s) selected');

  fake.assistantResult('metaprompt', { perModelPrompts: [{ modelCode: modelLabel, prompt: 'Composed prompt' }] });
  await ui.clickText('Compose');
  await ui.type('#qa-compose-task', 'Summarise the news');
  await ui.clickText('✨ Generate prompt');
  await ui.element('#qa-compose-result');
  await ui.clickText('Apply to editor');
  await waitFor(async () => (await editorText()) === 'Composed prompt', { what: 'the composed prompt' });
  assert.deepEqual(assistantCalls('metaprompt').at(-1).body, {
    constraints: { outputFormat: 'text' }, targetModels: [modelLabel], taskDescription: 'Summarise the news',
  });

  fake.assistantResult('optimize', { optimizedPrompt: 'Optimized prompt', rationale: 'Tighter.' });
  await ui.clickText('Optimize');
  await ui.clickText('✨ Generate suggestion');
  await ui.element('#qa-optimize-result');
  await ui.clickText('Apply to editor');
  await waitFor(async () => (await editorText()) === 'Optimized prompt', { what: 'the optimized prompt' });
  assert.deepEqual(assistantCalls('optimize').at(-1).body, {
    currentPrompt: 'Composed prompt', optimizeFor: ['accuracy'], toModel: modelLabel,
  });

  fake.assistantResult('coach', { suggestions: [{ title: 'Be specific', suggestedEdit: 'Coached prompt' }] });
  await ui.clickText('Coach');
  await ui.clickText('Apply this suggestion');
  await waitFor(async () => (await editorText()) === 'Coached prompt', { what: 'the coached prompt' });
  await ui.clickText('Close');
  assert.deepEqual(assistantCalls('coach').at(-1).body, { currentModel: modelKey, currentPrompt: 'Optimized prompt' });

  fake.assistantResult('translate-syntax', { translatedPrompt: 'Translated prompt' });
  await ui.clickText('Translate');
  await ui.clickText('✨ Translate');
  await ui.element('#qa-translate-result');
  await ui.clickText('Apply to editor');
  await waitFor(async () => (await editorText()) === 'Translated prompt', { what: 'the translated prompt' });
  assert.deepEqual(assistantCalls('translate-syntax').at(-1).body, {
    currentPrompt: 'Coached prompt', fromProvider: 'anthropic', toProvider: 'openai',
  });

  fake.assistantResult('vary', { variants: [{ name: 'scientific', prompt: 'Varied prompt' }] });
  await ui.clickText('Variations');
  await ui.type('input[placeholder="Variant name (e.g. scientific)"]', 'scientific');
  await ui.type('textarea[placeholder="How should this variant differ from the base prompt?"]', 'more rigour');
  await ui.clickText('✨ Generate 1 variant');
  await ui.element('#qa-vary-result');
  await ui.clickText('Apply to editor');
  await waitFor(async () => (await editorText()) === 'Varied prompt', { what: 'the varied prompt' });
  assert.deepEqual(assistantCalls('vary').at(-1).body, {
    currentModel: modelKey, currentPrompt: 'Translated prompt',
    variations: [{ instruction: 'more rigour', name: 'scientific' }],
  });
  // Every call carried the access token as its only credential.
  for (const op of ['metaprompt', 'optimize', 'coach', 'translate-syntax', 'vary']) {
    assert.equal(assistantCalls(op).at(-1).cookies.accessToken, 'acc-1');
  }
});

test('an expired access token leads to one refresh and one retry', async () => {
  const refreshesBefore = fake.of('POST', '/auth/refresh').length;
  const coachBefore = assistantCalls('coach').length;
  fake.expireAccessTokens();
  fake.assistantResult('coach', { suggestions: [{ title: 'Again', rewrittenPrompt: 'Retried prompt' }] });
  await ui.clickText('Coach');
  await ui.clickText('Apply this suggestion');
  await waitFor(async () => (await editorText()) === 'Retried prompt', { what: 'the retried suggestion' });
  await ui.clickText('Close');
  const refreshes = fake.of('POST', '/auth/refresh').slice(refreshesBefore);
  assert.equal(refreshes.length, 1);
  assert.equal(refreshes[0].cookies.refreshToken, 'ref-1');
  assert.deepEqual(assistantCalls('coach').slice(coachBefore).map((r) => r.cookies.accessToken), ['acc-1', 'acc-2']);
});

test('consented events arrive in batches of at most 50, with the install id and the user ids', async () => {
  const installId = readFileSync(path.join(dirs.dataDir, 'install-id'), 'utf8').trim();
  await waitFor(() => events().some((e) => e.type === 'signin'), { what: 'the signin event', timeoutMs: 80000 });
  const signin = events().find((e) => e.type === 'signin');
  assert.equal(signin.installId, installId);
  assert.equal(signin.userId, 'user-42');
  assert.equal(signin.companyId, 'company-7');
  assert.match(signin.at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  // The six dialog openings so far have all gone out (their timer has fired), so the queue is empty.
  await waitFor(() => events().filter((e) => e.type === 'quill_assistant_run').length === 6,
    { what: 'the earlier openings', timeoutMs: 80000 });
  const before = fake.batches.length;
  // 55 opens of Compose in a row: one batch of 50 at once, the other 5 when the timer fires.
  await ui.exec(`const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Compose');
    for (let i = 0; i < 55; i += 1) b.click(); return true;`);
  await waitFor(() => fake.batches.slice(before).flat().length >= 55, { what: '55 events', timeoutMs: 80000 });
  const sizes = fake.batches.slice(before).map((b) => b.length);
  assert.deepEqual(sizes, [50, 5]);
  for (const e of fake.batches.slice(before).flat()) {
    assert.equal(e.type, 'quill_assistant_run');
    assert.deepEqual(e.metadata, { operation: 'metaprompt' });
    assert.equal(e.userId, 'user-42');
  }
  assert.ok(fake.batches.every((b) => b.length <= 50));
  await ui.clickText('Cancel');
});

test('denied or undecided consent sends nothing', async () => {
  const before = fake.batches.length;
  const openCompose = (n) => ui.exec(`const b = [...document.querySelectorAll('button')]
    .find((e) => e.textContent.trim() === 'Compose'); for (let i = 0; i < ${n}; i += 1) b.click(); return true;`);
  await ui.exec('localStorage.setItem("telemetry.consent", "denied"); return true;');
  await openCompose(3);
  await ui.exec('localStorage.removeItem("telemetry.consent"); return true;');
  await openCompose(3);
  // A marker event under consent: had anything been queued before, it would go out with it.
  await ui.exec('localStorage.setItem("telemetry.consent", "granted"); return true;');
  await openCompose(1);
  await waitFor(() => fake.batches.length > before, { what: 'the marker batch', timeoutMs: 80000 });
  assert.deepEqual(fake.batches.slice(before).map((b) => b.length), [1]);
  await ui.clickText('Cancel');
});

test('"Delete my telemetry data" in Settings erases this install on the backend and ends the consent', async () => {
  const installId = readFileSync(path.join(dirs.dataDir, 'install-id'), 'utf8').trim();
  const erases = fake.of('POST', '/telemetry/erase').length;
  await ui.clickText('Settings');
  await ui.element('section[aria-labelledby="privacy-heading"]');
  assert.deepEqual(await privacyBox(), { ticked: true, line: 'Currently sharing anonymous events with Quillory.' });

  await ui.clickText('Delete my telemetry data');
  await waitFor(() => fake.of('POST', '/telemetry/erase').length > erases, { what: 'the erase request' });
  assert.deepEqual(fake.of('POST', '/telemetry/erase').slice(erases).map((r) => r.body), [{ installId }]);
  await waitFor(async () => (await privacyBox()).ticked === false, { what: 'the box unticked' });
  assert.deepEqual(await privacyBox(), { ticked: false, line: 'Currently NOT sharing usage data.' });
  assert.equal(await ui.exec('return localStorage.getItem("telemetry.consent");'), 'denied');
  await ui.waitForText('Delete my telemetry data');

  // Consent again for the close hand-over below, ticked as a person would.
  await ui.click('section[aria-labelledby="privacy-heading"] .p-checkbox');
  await waitFor(async () => (await privacyBox()).ticked, { what: 'the box ticked again' });
  assert.equal(await ui.exec('return localStorage.getItem("telemetry.consent");'), 'granted');
  await ui.clickText('Back to Prompt Studio');
  await ui.element('footer');
});

test('closing the window delivers the queued events', async () => {
  const before = fake.batches.length;
  await ui.exec(`const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === 'Compose');
    b.click(); b.click(); return true;`);
  // Both events are queued (the 5-second timer is still pending) when the window is asked to close.
  await app.closeWindow();
  await waitFor(() => fake.batches.length > before, { what: 'the close hand-over batch', timeoutMs: 60000 });
  assert.deepEqual(fake.batches.slice(before).map((b) => b.length), [2]);
});

function filesUnder(dir) {
  const out = [];
  if (!existsSync(dir)) return out;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(file));
    else if (entry.isFile() && statSync(file).size < 64 * 1024 * 1024) out.push(file);
  }
  return out;
}

test('tokens survive a restart through the keyring and appear in no file, web storage or log', async () => {
  await launch();
  await waitFor(async () => (await chipText()) === '$175.50', { what: 'the session after the restart', timeoutMs: 120000 });
  const verify = fake.of('GET', '/auth/verify').at(-1);
  assert.equal(verify.cookies.accessToken, 'acc-2');
  const storage = await ui.exec('return JSON.stringify(Object.assign({}, localStorage));');
  const tokens = ['acc-1', 'ref-1', 'acc-2', 'ref-2'];
  for (const token of tokens) assert.ok(!storage.includes(token), `local storage holds ${token}`);
  // The fake's tokens are short: look for them as whole words.
  const pattern = new RegExp(`\\b(${tokens.join('|')})\\b`);
  const places = [dirs.data, dirs.cache, dirs.config];
  const hits = [];
  for (const place of places) {
    for (const file of filesUnder(place)) {
      if (pattern.test(readFileSync(file).toString('latin1'))) hits.push(file);
    }
  }
  if (pattern.test(app.driver.log.join(''))) hits.push('the program log');
  assert.deepEqual(hits, []);
});

test('logout ends the session on the backend and clears the keyring', async () => {
  await ui.clickText('Log out');
  await ui.waitForText('Logged out.');
  await ui.waitForText('Not signed in');
  const logout = fake.of('POST', '/auth/logout').at(-1);
  assert.deepEqual(logout.cookies, { accessToken: 'acc-2', refreshToken: 'ref-2' });
  await waitFor(async () => (await app.invoke('account_tokens_load')).value === null, { what: 'the keyring emptied' });
});
