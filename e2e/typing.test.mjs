// Fast typing with the real X keyboard and pointer: in each form of the studio and its dialogs, keys typed
// 12 ms apart (xdotool type --delay 25) and then at once a real click into the next field, and at the end on
// the form's button. Every key lands in the field it was typed in: what the studio stores, saves or sends
// is what was typed. Once on a quiet machine, once with every core kept busy by a CPU hog the journey starts
// and stops itself. Signed in (a fake backend), so the assistant dialogs send their bodies.
// Runs alone (keys and the pointer).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { App, buildDir, makeHome, waitFor, xdotool } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { pointerHelpers } from './lib/pointer.mjs';
import { startHog } from './lib/hog.mjs';
import { studioWithOneModel } from './lib/setup.mjs';
import { startFakeBackend } from './fakes/backend.mjs';
import { fakeBrowser } from './fakes/browser.mjs';
import { startFakeProvider } from './fakes/provider.mjs';

const TYPE_DELAY = '25';
const CATALOGUE = Array.from({ length: 120 }, (_, i) => ({ id: `kettle-${i + 1}` }));

let backend;
let provider;
let dirs;
let app;
let ui;
let win;
let pointer;

const exec = (script, args) => app.session.execute(script, args);
const invokeValue = async (cmd, args) => {
  const r = await app.invoke(cmd, args);
  assert.ok(r.ok, `${cmd}: ${JSON.stringify(r)}`);
  return r.value;
};

// Marks the first visible element under `scope` whose trimmed text matches and gives a selector for it.
async function marked(scope, text) {
  const mark = await waitFor(() => exec(
    `const want = arguments[1];
     const el = [...document.querySelectorAll(arguments[0])].find((e) => e.offsetParent !== null
       && (typeof want === 'string' ? e.textContent.trim() === want : new RegExp(want.re).test(e.textContent.trim())));
     if (!el) return null;
     const mark = 'k' + Math.random().toString(36).slice(2);
     el.setAttribute('data-e2e', mark);
     return mark;`,
    [scope, text],
  ), { what: `${scope} "${typeof text === 'string' ? text : text.re}"` });
  return `[data-e2e="${mark}"]`;
}

async function realClick(css) {
  const [x, y] = await pointer.centre(css);
  xdotool(['mousemove', '--window', win, String(x), String(y), 'click', '1']);
}

const focusIn = (css) => waitFor(
  () => exec('const el = document.querySelector(arguments[0]); return !!el && document.activeElement === el;', [css]),
  { what: `the focus in ${css}` },
);

// Types each text into its field and then at once clicks the next target: the next field, and after the last
// text the form's button. Every target is located before the first key, as a hand knows where it goes next.
// The first field is clicked first unless it has the focus already (with `selectAll`, its text is then
// selected, so the keys replace it).
async function typeAndClick(fields, texts, button, { clickFirst = true, selectAll = false } = {}) {
  await pageSettled();
  const targets = [];
  for (const css of [...fields.slice(1), button]) targets.push(await pointer.centre(css));
  if (clickFirst) await realClick(fields[0]);
  await focusIn(fields[0]);
  if (selectAll) xdotool(['key', 'ctrl+a']);
  texts.forEach((text, i) => {
    const [x, y] = targets[i];
    xdotool(['type', '--delay', TYPE_DELAY, text]);
    xdotool(['mousemove', '--window', win, String(x), String(y), 'click', '1']);
  });
}

// Empties the fields these selectors find as a person's edit would (the field's own setter, then an input event).
const emptyFields = (selectors) => exec(`for (const css of arguments[0]) {
    const field = document.querySelector(css);
    const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, '');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  return true;`, [selectors]);

// Notes each press, release and click the page gets (where, on what) and each key, so a failed form says
// what happened in which order.
function recordPresses() {
  return exec(`window.__qyPresses = [];
    if (!window.__qyPressesOn) {
      window.__qyPressesOn = true;
      const name = (e) => !e ? 'nothing' : e.tagName.toLowerCase() + (e.id ? '#' + e.id : '')
        + (e.getAttribute && e.getAttribute('aria-label') ? '[' + e.getAttribute('aria-label') + ']' : '')
        + (e.textContent && e.textContent.length < 30 ? ' "' + e.textContent.trim() + '"' : '');
      // Each with the time of day in ms, to set beside the window system's own record.
      const note = (text) => window.__qyPresses.push((Date.now() % 100000) + ' ' + text);
      for (const type of ['pointerdown', 'pointerup', 'click', 'keydown']) {
        addEventListener(type, (e) => note(type === 'keydown' ? e.key + (e.repeat ? ' (repeat)' : '')
          : type + ' ' + Math.round(e.clientX) + ',' + Math.round(e.clientY) + ' ' + name(e.target)), true);
      }
      // The window losing the focus takes the keys typed meanwhile with it.
      for (const type of ['blur', 'focus']) addEventListener(type, (e) => { if (e.target === window) note('window ' + type); });
    }
    return true;`);
}

// A tab or dialog just opened mounts and styles its content for a while; a person starts typing once it is
// drawn. Waits until frames come again at a steady pace (three in a row, each within 100 ms of the last).
async function pageSettled() {
  await app.session.executeAsync(`const done = arguments[0];
    let last = performance.now(); let steady = 0; const end = last + 15000;
    const tick = () => requestAnimationFrame(() => {
      const now = performance.now();
      steady = now - last < 100 ? steady + 1 : 0;
      last = now;
      if (steady >= 3 || now > end) done(steady >= 3); else tick();
    });
    tick();`, [], { timeoutMs: 30000 });
}

// Waits until `read` gives `expected`; on time-out the assertion shows what it gave last.
async function settlesTo(read, expected, what) {
  let last;
  try {
    await waitFor(async () => {
      last = await read();
      try {
        assert.deepEqual(last, expected);
        return true;
      } catch {
        return false;
      }
    }, { what, timeoutMs: 20000 });
  } catch (e) {
    await screenshot(`typing-failure-${what.replace(/\W+/g, '-')}.png`).catch(() => {});
    assert.deepEqual(last, expected, `${what}: ${e.message}`);
  }
}

async function screenshot(name) {
  const dir = path.join(buildDir(), 'screenshots');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, name), await app.session.screenshot());
}

const tab = async (label) => {
  await exec(`[...document.querySelectorAll('.p-tabview-nav a')].find((a) => a.textContent.trim() === arguments[0]).click();
    return true;`, [label]);
};
const parameters = () => exec('const t = document.querySelector("#model-params")?.value; try { return JSON.parse(t); } catch { return t ?? null; }');
const noDialog = () => waitFor(() => exec('return document.querySelectorAll(".p-dialog, .p-dialog-mask").length === 0;'),
  { what: 'no dialog over the studio' });
const closeDialog = async () => {
  xdotool(['key', 'Escape']);
  await noDialog();
};
const dialogButton = (label) => marked('.p-dialog button', label);
const lastBody = (op) => backend.requests.filter((r) => r.path.endsWith(`/quill-assistant/${op}`)).at(-1)?.body ?? null;

// Each form: what it is typed with in `round` ("quiet" or "hog"), and what the studio must then hold.
const FORMS = [
  ['the prompt', async (round) => {
    const text = `Ask {{first}} about {{second}} ${round}`;
    await tab('Prompt');
    // Replaced by the first key, so no key makes the prompt blank or not blank.
    await exec(`const area = document.querySelector('#prompt-main');
      if (!area.value) {
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'x');
        area.dispatchEvent(new Event('input', { bubbles: true }));
      }
      return true;`);
    const before = await exec('return document.querySelectorAll("main span[data-variant-id]").length;');
    const add = await marked('main button', { re: '^\\+ (Add variant|Duplicate|Blank variant)$' });
    await typeAndClick(['#prompt-main'], [text], add, { selectAll: true });
    // The new variant is the active one's copy: both hold every key.
    await settlesTo(() => exec(`return { variants: Math.max(1, document.querySelectorAll("main span[data-variant-id]").length),
      prompt: document.querySelector('#prompt-main').value };`), { variants: Math.max(1, before) + 1, prompt: text },
    'the duplicated prompt');
  }],
  ['Values', async (round) => {
    await tab('Values');
    const stored = async () => (await invokeValue('recent_session_load'))?.placeholderValues ?? null;
    // Empty first, so the keys are all the fields hold and the round before cannot pass for this one.
    await emptyFields(['#ph-first', '#ph-second']);
    await settlesTo(stored, { first: '', second: '' }, 'the values emptied');
    await typeAndClick(['#ph-first', '#ph-second'], [`mentions kettle ${round}`, 'tlekettle'],
      await marked('.p-tabview-nav a', 'Prompt'));
    await settlesTo(stored, { first: `mentions kettle ${round}`, second: 'tlekettle' }, 'the stored values');
  }],
  ['Model params', async () => {
    await tab('Model params');
    // An empty parameters text, so a click anywhere in it puts the caret at its end.
    await emptyFields(['#model-params']);
    await settlesTo(parameters, '', 'an empty parameters text');
    await typeAndClick(['#model-params', '#seed-input-desktop'], ['{"top_p": 1}', '1234'], 'input[aria-label="Evaluator name"]');
    await settlesTo(parameters, { top_p: 1, seed: 1234 }, 'the parameters with the seed');
  }],
  ['the evaluator form', async (round) => {
    await tab('Model params');
    const before = (await parameters())?.evaluators?.length ?? 0;
    await typeAndClick(['input[aria-label="Evaluator name"]', 'input[aria-label="Evaluator value"]'],
      [`mentions kettle ${round}`, 'tlekettle'], await marked('main button', 'Add'));
    await settlesTo(async () => {
      const list = (await parameters())?.evaluators ?? [];
      return { count: list.length, last: list.at(-1) ?? null };
    }, { count: before + 1, last: { name: `mentions kettle ${round}`, type: 'contains', text: 'tlekettle', mode: 'contains' } },
    'the added evaluator');
  }],
  ['the provider dialog', async (round) => {
    await exec('document.querySelector(\'[aria-label="Providers"]\').click(); return true;');
    await realClick('[aria-label="Add provider"]');
    await focusIn('#p-kind');
    const name = `Kettle Works ${round}`;
    const key = `sk-kettle-${round}-0123456789`;
    await typeAndClick(['#p-name', '#p-key'], [name, key], await dialogButton('Save'), { selectAll: true });
    await noDialog();
    await settlesTo(async () => (await invokeValue('providers_list')).filter((p) => p.name === name)
      .map((p) => ({ name: p.name, kind: p.provider_kind, key: p.has_api_key })), [{ name, kind: 'openai', key: true }],
    'the saved provider');
    // The key is never read back: the provider's model listing carries it.
    const { id } = (await invokeValue('providers_list')).find((p) => p.name === name);
    await invokeValue('provider_list_models', { providerId: id });
    assert.equal(provider.requests.filter((r) => r.path === '/v1/models').at(-1).headers.authorization, `Bearer ${key}`);
  }],
  ['the model dialog', async (round) => {
    const want = round === 'quiet' ? 'kettle-77' : 'kettle-118';
    await exec('document.querySelector(\'[aria-label="Models"]\').click(); return true;');
    await realClick('[aria-label="Add model"]');
    await waitFor(() => exec(`const box = document.querySelector('#add-model')?.closest('.p-dropdown');
      return !!box && !box.classList.contains('p-disabled');`), { what: 'the catalogue' });
    await exec('document.querySelector("#add-model").closest(".p-dropdown").setAttribute("data-e2e", "model-box"); return true;');
    await realClick('[data-e2e="model-box"]');
    await focusIn('.p-dropdown-filter');
    await waitFor(() => exec('return document.querySelectorAll(".p-dropdown-panel li[role=option]").length > 0;'),
      { what: 'the model list' });
    // The first row of the list: after the search, the one model it names.
    const first = await marked('.p-dropdown-panel li[role="option"]', { re: '^kettle-1$' });
    await typeAndClick(['.p-dropdown-filter'], [want], first, { clickFirst: false });
    await waitFor(() => exec('return !document.querySelector(".p-dropdown-panel");'), { what: 'the list to close' });
    await realClick(await dialogButton('Save'));
    await noDialog();
    await settlesTo(async () => (await invokeValue('saved_models_list')).some((m) => m.modelId === want), true,
      `the saved model ${want}`);
  }],
  ['Save Scenario', async (round) => {
    await realClick(await marked('header button', 'Save Scenario'));
    await focusIn('#s-name');
    // The form keeps what the last save gave it: empty, so the keys are all the fields hold.
    await emptyFields(['#s-desc', '#s-tags']);
    await focusIn('#s-name');
    const name = `Kettle plan ${round}`;
    // The name taken from the prompt opens selected: the keys replace it.
    await typeAndClick(['#s-name', '#s-desc', '#s-tags'], [name, 'mentions kettle', 'tea, kettle'], await dialogButton('Save'),
      { clickFirst: false });
    await noDialog();
    await settlesTo(async () => (await invokeValue('scenarios_list')).filter((s) => s.name === name)
      .map((s) => ({ name: s.name, description: s.description, tags: s.tags })),
    [{ name, description: 'mentions kettle', tags: ['tea', 'kettle'] }], 'the saved scenario');
    // Deleted from its row, so the next save asks for a name again.
    await exec('document.querySelector(\'[aria-label="Scenarios"]\').click(); return true;');
    await realClick(`[aria-label="Delete ${name}"]`);
    await waitFor(async () => !(await invokeValue('scenarios_list')).some((s) => s.name === name), { what: 'the deletion' });
  }],
  ['Compose', async (round) => {
    await tab('Prompt');
    await realClick(await marked('main button', 'Compose'));
    await focusIn('#qa-compose-task');
    await typeAndClick(['#qa-compose-task', '#qa-compose-tone'], [`mentions kettle ${round}`, 'tlekettle'],
      await dialogButton('✨ Generate prompt'), { clickFirst: false });
    await settlesTo(() => {
      const body = lastBody('metaprompt');
      return body && { task: body.taskDescription, tone: body.constraints?.tone };
    }, { task: `mentions kettle ${round}`, tone: 'tlekettle' }, 'the Compose body');
    await closeDialog();
  }],
  ['Optimize', async (round) => {
    await realClick(await marked('main button', 'Optimize'));
    await realClick(await marked('.p-dialog .p-selectbutton .p-button', 'Refine'));
    await focusIn('#qa-optimize-note');
    await typeAndClick(['#qa-optimize-note'], [`mentions kettle ${round}`], await dialogButton('✨ Generate suggestion'),
      { clickFirst: false });
    await settlesTo(() => lastBody('refine')?.refinementNote ?? null, `mentions kettle ${round}`, 'the Optimize note');
    await closeDialog();
  }],
  ['Variations', async (round) => {
    await realClick(await marked('main button', 'Variations'));
    await focusIn('#qa-vary-name-0');
    await typeAndClick(['#qa-vary-name-0', '.p-dialog textarea'], [`kettle ${round}`, 'mentions kettle'],
      await dialogButton({ re: '^✨ Generate' }), { clickFirst: false });
    await settlesTo(() => lastBody('vary')?.variations ?? null, [{ name: `kettle ${round}`, instruction: 'mentions kettle' }],
      'the Variations body');
    await closeDialog();
  }],
];

before(async () => {
  backend = await startFakeBackend();
  backend.assistantResult('metaprompt', { prompt: 'Composed prompt' });
  backend.assistantResult('refine', { refinedPrompt: 'Refined prompt' });
  backend.assistantResult('vary', { variants: [{ name: 'formal', prompt: 'Formal prompt' }] });
  provider = await startFakeProvider({ openaiModels: CATALOGUE });
  dirs = makeHome('qy-e2e-typing-');
  app = await App.launch({
    dirs,
    keepHome: true,
    env: { QUILLORY_BACKEND_BASE_URL: backend.baseUrl, QUILLORY_OPENAI_ORIGIN: provider.origin,
      PATH: fakeBrowser(dirs, backend) },
  });
  ui = pageHelpers(app);
  await studioWithOneModel(app, ui, { name: 'Alpha', kind: 'openai', apiKey: 'sk-e2e' },
    { id: 'alpha-1', displayName: 'Alpha one' });
  await ui.clickText('Connect', 'header button');
  await waitFor(() => exec('return document.querySelector(\'button[title="Top up credits"]\') !== null;'),
    { what: 'the credits chip', timeoutMs: 30000 });
  win = await app.windowId();
  pointer = pointerHelpers(app, win);
  // Sized, focused and calibrated once the viewport has its size.
  await pointer.resize(1280, 800);
});

after(async () => {
  await app?.quit();
  dirs?.remove();
  await backend?.close();
  await provider?.close();
});

for (const round of ['quiet', 'hog']) {
  describe(round, () => {
    let stopHog = () => {};
    before(() => {
      if (round === 'hog') stopHog = startHog();
    });
    after(() => stopHog());
    for (const [name, run] of FORMS) {
      test(`${name}: keys typed fast, then at once a click, all land where they were typed`, async () => {
        await noDialog().catch(() => closeDialog());
        await recordPresses();
        try {
          await run(round);
        } catch (e) {
          e.message += ` (what the page saw: ${await exec('return JSON.stringify(window.__qyPresses);').catch(() => '?')})`;
          throw e;
        }
      });
    }
  });
}

// A page that takes its time over each key (here 450 ms a key, 4.5 s for the text) still gets every key
// typed before a click ahead of the click, however long it takes, as long as it goes on taking them.
test('keys a slow page takes seconds over all come before the click typed after them', async () => {
  await noDialog().catch(() => closeDialog());
  await tab('Model params');
  const name = 'input[aria-label="Evaluator name"]';
  const value = 'input[aria-label="Evaluator value"]';
  const fields = () => exec('return [document.querySelector(arguments[0]).value, document.querySelector(arguments[1]).value];',
    [name, value]);
  await emptyFields([name, value]);
  await settlesTo(fields, ['', ''], 'the evaluator fields emptied');
  await recordPresses();
  await exec(`window.__qySlowKeys = (e) => {
      if (!e.target.matches || !e.target.matches(arguments[0])) return;
      const end = performance.now() + 450;
      while (performance.now() < end) { /* a page busy over its key */ }
    };
    addEventListener('keydown', window.__qySlowKeys, true);
    return true;`, [name]);
  try {
    await typeAndClick([name], ['slowkettle'], value);
    await settlesTo(fields, ['slowkettle', ''], 'the fields after the slow keys');
  } catch (e) {
    e.message += ` (what the page saw: ${await exec('return JSON.stringify(window.__qyPresses);').catch(() => '?')})`;
    throw e;
  } finally {
    await exec('removeEventListener("keydown", window.__qySlowKeys, true); return true;');
    await emptyFields([name, value]);
  }
});
