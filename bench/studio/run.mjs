// A 10 variants × 10 models run in the real program against the fake provider, each answer held 500 ms:
// the time from pressing Run to the last grid cell filled (as a ratio to 500 ms) and the page's longest
// main-thread stall meanwhile: the largest gap between animation frames, the largest gap in a ping through
// the event loop, and long tasks where the webview reports them. The same hundred requests sent straight
// through the bridge, without the studio, give the floor these figures are compared with.
// Run under the test environment:  scripts/with-test-env.sh node bench/studio/run.mjs [--rounds N]
// Aim: ratio <= 1.3, no stall over 50 ms.
import { App } from '../../e2e/lib/app.mjs';
import { startFakeProvider } from '../../e2e/fakes/provider.mjs';

const HOLD_MS = 500;
const VARIANTS = 10;
const MODELS = 10;
const roundsArg = process.argv.indexOf('--rounds');
const ROUNDS = roundsArg > 0 ? Number(process.argv[roundsArg + 1]) : 5;

const models = Array.from({ length: MODELS }, (_, i) => ({ id: `bench-model-${String(i + 1).padStart(2, '0')}` }));
const fake = await startFakeProvider({ openaiModels: models, delayMs: HOLD_MS });
const app = await App.launch({ env: { QUILLORY_OPENAI_ORIGIN: fake.origin } });

const exec = (script, args) => app.session.execute(script, args);
const execAsync = (script, args) => app.session.executeAsync(script, args, { timeoutMs: 60000 });

try {
  await app.session.cmd('POST', '/window/rect', { width: 1280, height: 800 }).catch(() => {});
  const provider = await app.invoke('providers_upsert', {
    input: { id: null, name: 'Bench', providerKind: 'openai', apiKey: 'sk-bench', clearApiKey: false },
  });
  if (!provider.ok) throw new Error(`providers_upsert: ${JSON.stringify(provider)}`);
  for (const m of models) {
    const r = await app.invoke('saved_models_add', {
      input: { providerId: provider.value.id, modelId: m.id, displayName: m.id, modality: 'text',
        referenceImage: false, referenceAudio: false, acceptsFileAttachments: false },
    });
    if (!r.ok) throw new Error(`saved_models_add: ${JSON.stringify(r)}`);
  }
  // The studio reads its lists when it mounts.
  await exec('location.reload(); return true;');
  await app.waitForBridge();

  // Ten models ticked and ten variants written through the page's own controls.
  const setup = await execAsync(`
    const [variants, done] = arguments;
    const wait = (ms) => new Promise((r) => setTimeout(r, ms));
    const until = async (fn) => { for (let i = 0; i < 400; i++) { const v = fn(); if (v) return v; await wait(25); } throw new Error('setup timed out'); };
    const setText = (el, value) => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    (async () => {
      await until(() => document.querySelectorAll('[data-model-key] label').length === ${MODELS});
      for (const label of document.querySelectorAll('[data-model-key] label')) { label.click(); await wait(10); }
      for (let v = 0; v < variants; v++) {
        if (v > 0) {
          [...document.querySelectorAll('button')].find((b) => /Add variant|Duplicate/.test(b.textContent)).click();
          await wait(20);
        }
        setText(await until(() => document.querySelector('#prompt-main')), 'Variant ' + (v + 1) + ': say something about {{topic}}');
        await wait(20);
      }
      const run = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Run ·'));
      return run ? run.textContent : 'no run button';
    })().then(done, (e) => done('error: ' + e.message));`, [VARIANTS]);
  if (!setup.includes(`${VARIANTS}×${MODELS}`)) throw new Error(`setup failed: ${setup}`);

  const results = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    const r = await execAsync(`
      const [cells, done] = arguments;
      const table = document.querySelector('[data-testid="variant-model-matrix"]');
      const run = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Run ·'));
      let maxGap = 0;
      let last = performance.now();
      let frames = 0;
      let longest = 0;
      let observer = null;
      // Long tasks where the webview reports them (WebKit does not); the gaps below measure the stall regardless.
      if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
        observer = new PerformanceObserver((list) => { for (const e of list.getEntries()) longest = Math.max(longest, e.duration); });
        observer.observe({ type: 'longtask', buffered: false });
      }
      let finished = false;
      // Event-loop gaps apart from frame gaps: a ping through a message channel.
      let loopGap = 0, loopLast = performance.now();
      const ch = new MessageChannel();
      ch.port1.onmessage = () => { const n = performance.now(); loopGap = Math.max(loopGap, n - loopLast); loopLast = n; if (!finished) setTimeout(() => ch.port2.postMessage(0), 1); };
      ch.port2.postMessage(0);
      const frame = (t) => { maxGap = Math.max(maxGap, t - last); last = t; frames++; if (!finished) requestAnimationFrame(frame); };
      const filled = () => table.querySelectorAll('td[data-status="done"], td[data-status="failed"]').length;
      let start = 0;
      const mo = new MutationObserver(() => {
        if (finished || filled() < cells) return;
        finished = true;
        const end = performance.now();
        mo.disconnect();
        // One more frame, so a stall right after the last cell is counted too.
        requestAnimationFrame(() => requestAnimationFrame(() => {
          if (observer) observer.disconnect();
          done({ loopGap, elapsed: end - start, maxGap, frames, longTask: observer ? longest : null,
                 failed: table.querySelectorAll('td[data-status="failed"]').length });
        }));
      });
      mo.observe(table, { subtree: true, attributes: true, attributeFilter: ['data-status'] });
      requestAnimationFrame((t) => {
        last = t;
        requestAnimationFrame(frame);
        start = performance.now();
        run.click();
      });`, [VARIANTS * MODELS]);
    results.push(r);
    // Let the run settle (button back to Run) before the next round.
    await app.session.executeAsync(`const done = arguments[0];
      const t = setInterval(() => { const b = [...document.querySelectorAll('button')].find((x) => x.textContent.includes('Run ·'));
        if (b && !b.disabled) { clearInterval(t); done(true); } }, 20);`);
  }

  // The floor: the same hundred requests straight through the bridge, with no studio work around them.
  const floor = await execAsync(`
    const [providerId, variants, models, done] = arguments;
    let maxGap = 0;
    let last = performance.now();
    let finished = false;
    const frame = (t) => { maxGap = Math.max(maxGap, t - last); last = t; if (!finished) requestAnimationFrame(frame); };
    let loopGap = 0;
    let loopLast = performance.now();
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const n = performance.now();
      loopGap = Math.max(loopGap, n - loopLast);
      loopLast = n;
      if (!finished) setTimeout(() => ch.port2.postMessage(0), 1);
    };
    ch.port2.postMessage(0);
    requestAnimationFrame((t) => {
      last = t;
      requestAnimationFrame(frame);
      const start = performance.now();
      const calls = [];
      for (let v = 0; v < variants; v++) {
        for (const modelId of models) {
          calls.push(window.__QUILLORY__.invoke('chat_completion_invoke', { input: { providerId, modelId,
            messages: [{ role: 'user', content: 'Variant ' + (v + 1) }], parameters: {} } }));
        }
      }
      Promise.allSettled(calls).then(() => {
        const elapsed = performance.now() - start;
        finished = true;
        requestAnimationFrame(() => done({ elapsed, maxGap, loopGap }));
      });
    });`, [provider.value.id, VARIANTS, models.map((m) => m.id)]);

  const fmt = (n) => n.toFixed(1);
  console.log(`bridge floor (the same requests without the studio): ${fmt(floor.elapsed)} ms ` +
    `(ratio ${(floor.elapsed / HOLD_MS).toFixed(2)}), longest frame gap ${fmt(floor.maxGap)} ms, ` +
    `longest event-loop gap ${fmt(floor.loopGap)} ms`);
  console.log(`studio run: ${VARIANTS} variants × ${MODELS} models, answers held ${HOLD_MS} ms, ${ROUNDS} rounds`);
  for (const [i, r] of results.entries()) {
    console.log(`  round ${i + 1}: last cell after ${fmt(r.elapsed)} ms (ratio ${(r.elapsed / HOLD_MS).toFixed(2)}), ` +
      `longest frame gap ${fmt(r.maxGap)} ms, longest event-loop gap ${fmt(r.loopGap)} ms, frames ${r.frames}, long task ${r.longTask === null ? 'n/a' : `${fmt(r.longTask)} ms`}` +
      `${r.failed ? `, ${r.failed} failed` : ''}`);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ratio = median(results.map((r) => r.elapsed / HOLD_MS));
  console.log(`median ratio ${ratio.toFixed(2)} (aim <= 1.30); longest frame gap median ${fmt(median(results.map((r) => r.maxGap)))} ms, ` +
    `worst ${fmt(Math.max(...results.map((r) => r.maxGap)))} ms; longest event-loop gap median ` +
    `${fmt(median(results.map((r) => r.loopGap)))} ms (aim <= 50; compare with the bridge floor above)`);
} finally {
  await app.quit();
  await fake.close();
}
