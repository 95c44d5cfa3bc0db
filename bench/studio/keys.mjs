// What a typed key costs the page in each text field of the studio and its dialogs, beside a plain field of
// the same kind, size and font laid over it in the same window, with nothing listening. A key's cost is the
// main thread's work for it: its input handling, the tasks it queued (React's effects), and the style, layout
// and paint of the frame that shows it; the wait for that frame is not counted. Rounds alternate the studio's
// field and the plain one, so a busy moment of the machine falls on both alike.
// Run under the test environment:  scripts/with-test-env.sh node bench/studio/keys.mjs [--keys N] [--rounds N]
//   [--only NAME] (QUILLORY_BINARY picks another build of the program)
// Aim: every field within 2× of the plain one.
import { App, waitFor } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';
import { addProviderAndModels } from '../../e2e/lib/setup.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const KEYS = Number(arg('keys', 12));
const ROUNDS = Number(arg('rounds', 5));
const ONLY = arg('only', null);
const AIM = 2;

// Page-side helpers, defined once in the window.
const HELPERS = `
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (fn, what) => {
    for (let i = 0; i < 600; i++) { const v = fn(); if (v) return v; await frame(); }
    throw new Error('timed out waiting for ' + what);
  };
  const visible = (el) => el && el.offsetParent !== null && !el.disabled;
  const byText = (css, text) => [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text && visible(e));
  const click = async (css, text) => {
    const el = await until(() => (text === undefined ? [...document.querySelectorAll(css)].find(visible) : byText(css, text)),
      text === undefined ? css : css + ' "' + text + '"');
    el.click();
    await frame();
  };
  const tab = (label) => click('.p-tabview-nav a', label);
  const closeDialogs = async () => {
    // A loaded machine may take many frames to take each Escape.
    for (let i = 0; i < 60 && document.querySelector('.p-dialog'); i++) {
      document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      for (let f = 0; f < 5 && document.querySelector('.p-dialog'); f++) await frame();
    }
    await until(() => !document.querySelector('.p-dialog'), 'the dialogs to close');
  };
  window.__qyKeys = { frame, until, click, tab, closeDialogs, byText };
`;

// Each field: how to bring it on screen (a script run with the helpers in scope), the field's selector, the
// character typed into it.
const FIELDS = [
  { name: 'prompt', open: "await closeDialogs(); await tab('Prompt');", css: '#prompt-main' },
  { name: 'Values: topic', open: "await closeDialogs(); await tab('Values');", css: '#ph-topic' },
  { name: 'Seed', open: "await closeDialogs(); await tab('Model params');", css: '#seed-input-desktop', ch: '1' },
  { name: 'Evaluator name', open: "await tab('Model params');", css: 'input[aria-label="Evaluator name"]' },
  { name: 'Evaluator value', open: "await tab('Model params');", css: 'input[aria-label="Evaluator value"]' },
  { name: 'Model parameters', open: "await tab('Model params');", css: '#model-params', ch: ' ' },
  { name: 'Provider: display name', open: "await closeDialogs(); await click('[aria-label=\"Providers\"]'); await click('[aria-label=\"Add provider\"]');", css: '#p-name' },
  { name: 'Provider: API key', open: '', css: '#p-key' },
  { name: 'Model: search', open: "await closeDialogs(); await click('[aria-label=\"Models\"]'); await click('[aria-label=\"Add model\"]'); await until(() => { const b = document.querySelector('#add-model')?.closest('.p-dropdown'); return b && !b.classList.contains('p-disabled'); }, 'the catalogue'); document.querySelector('#add-model').closest('.p-dropdown').click();", css: '.p-dropdown-filter', ch: '1' },
  { name: 'Save Scenario: name', open: "await closeDialogs(); await click('header button', 'Save Scenario');", css: '#s-name' },
  { name: 'Save Scenario: description', open: '', css: '#s-desc' },
  { name: 'Save Scenario: tags', open: '', css: '#s-tags' },
  { name: 'Compose: task', open: "await closeDialogs(); await tab('Prompt'); await click('button', 'Compose');", css: '#qa-compose-task' },
  { name: 'Compose: tone', open: '', css: '#qa-compose-tone' },
  { name: 'Optimize: note', open: "await closeDialogs(); await tab('Prompt'); await click('button', 'Optimize'); await click('.p-dialog .p-selectbutton .p-button', 'Refine');", css: '#qa-optimize-note' },
  { name: 'Variations: name', open: "await closeDialogs(); await tab('Prompt'); await click('button', 'Variations');", css: '#qa-vary-name-0' },
  { name: 'Variations: instruction', open: '', css: '.p-dialog textarea' },
].filter((f) => !ONLY || f.name.toLowerCase().includes(ONLY.toLowerCase()));

// Types `keys` characters into the field and into a plain one laid over it, alternating by round; gives the
// medians of both (and of the studio field's input handling alone).
const MEASURE = `
  const [css, ch, keys, rounds, done] = arguments;
  const { frame } = window.__qyKeys;
  // One channel for every wait: WebKit keeps each channel's ports in another process, and a new channel per
  // wait makes every later task of the page slower, the plain field's as much as the studio's.
  const channel = window.__qyKeys.channel ||= new MessageChannel();
  const task = () => new Promise((r) => { channel.port1.onmessage = () => r(); channel.port2.postMessage(0); });
  // Work after the handler: the tasks it queued (ahead of ours), then the frame's own work after its callbacks.
  const cost = async (el) => {
    el.focus();
    const t0 = performance.now();
    if (!document.execCommand('insertText', false, ch)) throw new Error('insertText refused in ' + css);
    const t1 = performance.now();
    await task();
    const t2 = performance.now();
    const t3 = await new Promise((r) => requestAnimationFrame(() => r(performance.now())));
    await task();
    const t4 = performance.now();
    return { handler: t1 - t0, total: (t1 - t0) + (t2 - t1) + (t4 - t3) };
  };
  const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };
  const plainLike = (el) => {
    const rect = el.getBoundingClientRect();
    const css = getComputedStyle(el);
    const plain = document.createElement(el.tagName === 'TEXTAREA' ? 'textarea' : 'input');
    Object.assign(plain.style, { position: 'fixed', left: rect.left + 'px', top: rect.top + 'px', width: rect.width + 'px',
      height: rect.height + 'px', font: css.font, padding: css.padding, zIndex: 99999 });
    plain.value = el.value;
    return plain;
  };
  (async () => {
    const field = document.querySelector(css);
    if (!field) throw new Error('no field ' + css);
    const studio = []; const handler = []; const bare = [];
    for (let round = 0; round < rounds; round++) {
      const plain = plainLike(field);
      const order = round % 2 === 0 ? ['studio', 'plain'] : ['plain', 'studio'];
      for (const which of order) {
        if (which === 'plain') document.body.appendChild(plain);
        await frame(); await frame();
        const el = which === 'plain' ? plain : field;
        el.setSelectionRange?.(el.value.length, el.value.length);
        for (let i = 0; i < keys; i++) {
          const c = await cost(el);
          if (which === 'plain') bare.push(c.total);
          else { studio.push(c.total); handler.push(c.handler); }
        }
        if (which === 'plain') plain.remove();
      }
    }
    return { studio: median(studio), handler: median(handler), plain: median(bare) };
  })().then(done, (e) => done('error: ' + e.message));`;

const fake = await startFakeProvider({ openaiModels: Array.from({ length: 200 }, (_, i) => ({ id: `bench-model-${i + 1}` })) });
const app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: fake.origin } });
const exec = (script, args) => app.session.execute(script, args);
const execAsync = (script, args) => app.session.executeAsync(script, args, { timeoutMs: 310000 });
const fmt = (n) => n.toFixed(1);
let worst = 0;

try {
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  // A loaded machine makes a field's rounds long.
  await app.session.cmd('POST', '/timeouts', { script: 300000 });
  await addProviderAndModels(app, { name: 'Bench', kind: 'openai', apiKey: 'sk-bench' },
    [{ id: 'bench-model-1' }, { id: 'bench-model-2' }]);
  await exec('location.reload(); return true;');
  await app.waitForBridge();
  await waitFor(() => exec('return document.querySelectorAll("[data-model-key] label").length === 2'),
    { timeoutMs: 30000, what: 'the saved models in the studio' });
  await exec(`${HELPERS} return true;`);
  // A prompt with a placeholder (the Values tab's field), and a model selected (the assistant dialogs).
  await execAsync(`const [done] = arguments; const { until, frame } = window.__qyKeys;
    (async () => {
      const area = await until(() => document.querySelector('#prompt-main'), 'the prompt');
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, 'Write about {{topic}} for {{reader}}.');
      area.dispatchEvent(new Event('input', { bubbles: true }));
      document.querySelector('[data-model-key] label').click();
      await frame();
    })().then(() => done(true), (e) => done('error: ' + e.message));`, []);

  console.log(`per-key cost, median of ${KEYS} keys × ${ROUNDS} rounds (ms): field, its input handling, a plain field in the same place`);
  for (const field of FIELDS) {
    const opened = await execAsync(`const [done] = arguments; const { frame, until, click, tab, closeDialogs } = window.__qyKeys;
      (async () => { ${field.open}
        await until(() => document.querySelector(${JSON.stringify(field.css)}), ${JSON.stringify(field.css)});
        await frame(); await frame(); })().then(() => done(true), (e) => done('error: ' + e.message));`, []);
    if (opened !== true) throw new Error(`${field.name}: ${opened}`);
    const r = await execAsync(MEASURE, [field.css, field.ch ?? 'a', KEYS, ROUNDS]);
    if (typeof r !== 'object') throw new Error(`${field.name}: ${r}`);
    const ratio = r.studio / r.plain;
    worst = Math.max(worst, ratio);
    console.log(`${field.name.padEnd(28)} ${fmt(r.studio).padStart(6)} (handler ${fmt(r.handler)})  plain ${fmt(r.plain).padStart(5)}  ` +
      `${ratio.toFixed(2)}×${ratio > AIM ? '  over the aim' : ''}`);
  }
  console.log(`worst ratio ${worst.toFixed(2)}× (aim ≤ ${AIM}×)`);
} finally {
  await app.quit();
  await fake.close();
}
