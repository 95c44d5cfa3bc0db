// Checks that every control of the page is in reach, run in the real window (see e2e/reach.test.mjs):
//   visibility   each control shows whole inside the window and every box that clips it, or does once scrolled
//                into view, and then a press at its centre reaches it (nothing lies over it); it is not drawn
//                transparent
//   tabReach     Tab reaches each control; a tab row counts as one stop, its tabs reached by the arrow keys
//   keyParity    Enter (buttons and links) and Space (buttons, check boxes, switches) give the click a press gives
//   axe          axe-core finds no critical or serious violation (colour contrast aside: the themes fix the colours)
// Each gives a list of faults, [] when there are none. While a modal dialog is open, only what it holds counts:
// the page behind it is out of reach on purpose.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { startFakeBackend } from '../fakes/backend.mjs';
import { makePng, startFakeProvider } from '../fakes/provider.mjs';
import { App, buildDir, fakeOpener, makeHome, repoRoot, waitFor } from './app.mjs';
import { pageHelpers } from './page.mjs';
import { addProviderAndModels } from './setup.mjs';

// Marks the controls of the current scope with data-reach-id and describes each. Runs in the page.
const MARK = `
  const dialogs = [...document.querySelectorAll('.p-dialog-mask .p-dialog, [role="dialog"][aria-modal="true"]')]
    .filter((d) => d.getClientRects().length > 0);
  const scope = dialogs.at(-1) ?? document.body;
  const CONTROL = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"], '
    + '[role="button"], [role="link"], [role="tab"], [role="checkbox"], [role="switch"], [role="radio"], [role="menuitem"]';
  document.querySelectorAll('[data-reach-id]').forEach((el) => el.removeAttribute('data-reach-id'));
  const shown = (el) => {
    for (let a = el; a; a = a.parentElement) {
      if (a.hasAttribute('aria-hidden') && a.getAttribute('aria-hidden') === 'true' && !a.classList.contains('p-hidden-accessible')) return false;
      if (a.inert) return false;
    }
    const s = getComputedStyle(el);
    return el.getClientRects().length > 0 && s.visibility !== 'hidden';
  };
  const out = [];
  let n = 0;
  for (const el of scope.querySelectorAll(CONTROL)) {
    if (el.disabled || el.getAttribute('aria-disabled') === 'true') continue;
    // The focus traps' sentinels and a toast's parts are not controls.
    if (el.hasAttribute('data-p-hidden-focusable') || el.closest('.p-toast')) continue;
    // A visually hidden input stands for its component's box (check box, switch, dropdown).
    const hidden = el.closest('.p-hidden-accessible');
    const box = hidden ? hidden.parentElement : el;
    if (!shown(box)) continue;
    if (el.matches('[tabindex]') && !el.matches('a[href], button, input, select, textarea, [role]') && el.tabIndex < 0) continue;
    // A part of a library widget that is worked through another, focusable part (a dropdown's trigger and
    // hidden select, through its input) is that part's.
    const widget = el.closest('[data-pc-name]');
    if (el.tabIndex < 0 && widget && [...widget.querySelectorAll(CONTROL)].some((o) => o !== el && o.tabIndex >= 0 && !o.disabled)) continue;
    const id = 'r' + (n += 1);
    el.setAttribute('data-reach-id', id);
    const role = el.getAttribute('role') || (el.tagName === 'A' ? 'link' : el.tagName === 'BUTTON' ? 'button'
      : el.tagName === 'INPUT' ? (['checkbox', 'radio'].includes(el.type) ? el.type : 'field') : el.tagName.toLowerCase());
    const group = role === 'tab' ? el.closest('[role="tablist"]') : role === 'radio' && el.name ? el.form ?? scope : null;
    if (group && !group.dataset.reachGroup) group.dataset.reachGroup = 'g' + n;
    const name = (el.getAttribute('aria-label') || el.textContent || el.title || el.name || el.id || el.tagName).trim().slice(0, 60);
    const vertical = role === 'tab' && group?.getAttribute('aria-orientation') === 'vertical';
    out.push({ id, role, name, tabIndex: el.tabIndex, vertical, keyed: el.hasAttribute('data-reach-keyed'), group: group ? (role === 'radio' ? 'radio:' + el.name : group.dataset.reachGroup) : null,
      switchLike: el.getAttribute('role') === 'switch' || (el.tagName === 'INPUT' && el.type === 'checkbox') });
  }
  return out;`;

// Whether a marked control shows whole and uncovered, as it is and after scrolling it into view.
const SEEN = `
  const el = document.querySelector('[data-reach-id="' + arguments[0] + '"]');
  if (!el) return { gone: true };
  const hidden = el.closest('.p-hidden-accessible');
  const box = hidden ? hidden.parentElement : el;
  const look = () => {
    const r = box.getBoundingClientRect();
    // A link broken over lines is pressed on a line of its own: its first line box.
    const line = box.getClientRects()[0] ?? r;
    const v = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    const whole = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    let clippedBy = null;
    for (let a = box.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      // A pixel's slack: a scroll box's extent is rounded to whole pixels, so its last item may lack a fraction.
      if (r.left < c.left - 1 || r.right > c.right + 1 || r.top < c.top - 1 || r.bottom > c.bottom + 1) {
        clippedBy = clippedBy ?? (a.className && typeof a.className === 'string' ? a.className.split(' ')[0] : a.tagName);
      }
    }
    // Drawn as good as transparent (by it or by what holds it), it still takes presses the user cannot aim;
    // unless it is a widget's own hit area laid over the box the widget draws (a check box's, a switch's).
    const drawn = (n) => {
      let opacity = 1;
      for (let a = n; a; a = a.parentElement) opacity *= Number(getComputedStyle(a).opacity);
      return opacity >= 0.1;
    };
    const cx = (r.left + r.right) / 2;
    const cy = (r.top + r.bottom) / 2;
    const transparent = !drawn(box) && ![...(box.parentElement?.children ?? [])].some((s) => {
      if (s === box || !drawn(s)) return false;
      const b = s.getBoundingClientRect();
      return b.width > 0 && b.left <= cx && cx <= b.right && b.top <= cy && cy <= b.bottom;
    });
    const inWindow = r.left >= whole.left - 0.5 && r.top >= whole.top - 0.5 && r.right <= whole.right + 0.5 && r.bottom <= whole.bottom + 0.5;
    const hit = document.elementFromPoint((line.left + line.right) / 2, (line.top + line.bottom) / 2);
    const uncovered = !!hit && (box === hit || box.contains(hit) || el.contains(hit));
    const cover = uncovered || !hit ? null : (hit.getAttribute('aria-label') || hit.className || hit.tagName).toString().slice(0, 60);
    return { rect: v, whole: inWindow && !clippedBy && r.width > 0 && r.height > 0, clippedBy, inWindow, uncovered, cover,
      transparent };
  };
  const before = look();
  if (before.whole && before.uncovered && !before.transparent) return { ...before, scrolled: false };
  // At once: a smooth scroll would still be under way when the box is measured.
  box.scrollIntoView({ block: 'nearest', inline: 'nearest', behavior: 'instant' });
  return { ...look(), scrolled: true };`;

export function reachChecks(app) {
  const exec = (script, args) => app.session.execute(script, args);
  const mark = () => exec(MARK);

  async function visibility() {
    const faults = [];
    for (const c of await mark()) {
      const seen = await exec(SEEN, [c.id]);
      if (seen.gone) continue;
      if (!seen.whole) {
        faults.push({ check: 'visibility', control: c.name, why: seen.inWindow ? `cut by ${seen.clippedBy}` : 'outside the window', rect: seen.rect });
      } else if (!seen.uncovered) {
        faults.push({ check: 'visibility', control: c.name, why: `under ${seen.cover}${seen.scrolled ? ' once scrolled into view' : ''}`, rect: seen.rect });
      } else if (seen.transparent) {
        faults.push({ check: 'visibility', control: c.name, why: 'transparent', rect: seen.rect });
      }
    }
    return faults;
  }

  // Presses Tab round the page once (twice the number of controls), noting each control the focus lands on.
  async function tabReach() {
    const controls = await mark();
    // In a modal dialog the round starts on its first control (where the dialog puts the focus); else on the page.
    await exec(`window.__reachFocus = [];
      document.activeElement?.blur?.();
      const dialogs = [...document.querySelectorAll('.p-dialog-mask .p-dialog')].filter((d) => d.getClientRects().length > 0);
      const first = dialogs.length ? document.querySelector('[data-reach-id="r1"]') : null;
      if (first) { first.focus(); window.__reachFocus.push('r1'); }
      window.__reachNote = (e) => window.__reachFocus.push(e.target.closest?.('[data-reach-id]')?.dataset.reachId ?? null);
      document.addEventListener('focusin', window.__reachNote, true);
      return true;`);
    const presses = controls.length * 2 + 4;
    const keys = [];
    for (let i = 0; i < presses; i += 1) keys.push({ type: 'keyDown', value: '\uE004' }, { type: 'keyUp', value: '\uE004' });
    await app.session.performActions([{ type: 'key', id: 'keyboard', actions: keys }]);
    const focused = new Set(await exec(`document.removeEventListener('focusin', window.__reachNote, true);
      return window.__reachFocus;`));
    const faults = [];
    const groups = new Map();
    for (const c of controls) {
      if (c.group) {
        if (!groups.has(c.group)) groups.set(c.group, []);
        groups.get(c.group).push(c);
      } else if (!focused.has(c.id)) {
        faults.push({ check: 'tabReach', control: c.name, why: 'Tab never reaches it' });
      }
    }
    for (const [group, members] of groups) {
      if (!members.some((m) => focused.has(m.id))) {
        faults.push({ check: 'tabReach', control: members.map((m) => m.name).join(' | '), why: 'Tab never reaches the row' });
      } else if (!group.startsWith('radio:') && members.length > 1) {
        // The rest of a tab row by the arrow keys, from its first tab.
        await exec(`window.__reachFocus = [];
          document.addEventListener('focusin', window.__reachNote, true);
          document.querySelector('[data-reach-id="' + arguments[0] + '"]').focus();
          return true;`, [members[0].id]);
        const arrows = [];
        const arrow = members[0].vertical ? '\uE015' : '\uE014';
        for (let i = 1; i < members.length; i += 1) arrows.push({ type: 'keyDown', value: arrow }, { type: 'keyUp', value: arrow });
        await app.session.performActions([{ type: 'key', id: 'keyboard', actions: arrows }]);
        const reached = new Set(await exec(`document.removeEventListener('focusin', window.__reachNote, true);
          return window.__reachFocus;`));
        for (const m of members.slice(1)) {
          if (!reached.has(m.id)) faults.push({ check: 'tabReach', control: m.name, why: 'the arrow keys never reach it' });
        }
      }
    }
    return faults;
  }

  // Focuses each button, link and switch in turn and presses its keys. The click they should give is caught
  // before the page sees it, so nothing acts; keys on other controls are kept from the page the same way.
  async function keyParity() {
    // A control checked before in this page, still the same element, answers its keys as it did then.
    const controls = (await mark()).filter((c) => !c.keyed && (['button', 'link'].includes(c.role) || c.switchLike));
    const faults = [];
    await exec(`window.__reachClicks = [];
      window.__reachStop = (e) => {
        const id = e.target.closest?.('[data-reach-id]')?.dataset.reachId;
        if (e.type === 'click') { window.__reachClicks.push(id ?? null); e.preventDefault(); e.stopImmediatePropagation(); }
      };
      window.addEventListener('click', window.__reachStop, true);
      return true;`);
    try {
      for (const c of controls) {
        const keys = c.switchLike ? [['Space', ' ']] : c.role === 'link' ? [['Enter', '\uE007']] : [['Enter', '\uE007'], ['Space', ' ']];
        for (const [name, value] of keys) {
          const focused = await exec(`window.__reachClicks = [];
            const el = document.querySelector('[data-reach-id="' + arguments[0] + '"]');
            el?.setAttribute('data-reach-keyed', '');
            el?.focus({ preventScroll: false });
            return document.activeElement === el;`, [c.id]);
          if (!focused) {
            faults.push({ check: 'keyParity', control: c.name, why: 'takes no focus' });
            break;
          }
          await app.session.performActions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }]);
          const clicks = await exec('return window.__reachClicks;');
          if (!clicks.includes(c.id)) faults.push({ check: 'keyParity', control: c.name, why: `${name} does not do what a click does` });
        }
      }
    } finally {
      await exec(`window.removeEventListener('click', window.__reachStop, true); document.activeElement?.blur?.(); return true;`);
    }
    return faults;
  }

  async function axe() {
    const loaded = await exec('return typeof window.axe === "object";');
    if (!loaded) {
      const source = readFileSync(path.join(repoRoot, 'ui', 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
      await exec(`${source}\nreturn typeof window.axe;`);
    }
    const result = await app.session.executeAsync(`const done = arguments[0];
      const dialogs = [...document.querySelectorAll('.p-dialog-mask .p-dialog')].filter((d) => d.getClientRects().length > 0);
      window.axe.run(dialogs.at(-1) ?? document, { resultTypes: ['violations'], rules: { 'color-contrast': { enabled: false } } })
        .then((r) => done(r.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
          nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }))), (e) => done({ error: String(e) }));`);
    if (result.error) throw new Error(`axe: ${result.error}`);
    return result.filter((v) => v.impact === 'critical' || v.impact === 'serious')
      .map((v) => ({ check: 'axe', control: v.nodes.join(', '), why: `${v.id} (${v.impact}): ${v.help}` }));
  }

  return { mark, visibility, tabReach, keyParity, axe };
}

// ---- a journey over states of the page ----------------------------------------------------------------------

const SIZES = [[800, 600], [1280, 800]];
const FAL_MODEL = 'fal-ai/flux/dev/image-to-image';
export const LONG_USER = {
  id: 'user-9', companyID: 'company-3', firstName: 'Maximiliana Konstantina',
  lastName: 'Featherstonehaugh-Wolfeschlegelsteinhausen', email: 'max@example.org',
};
const TIMEOUT = 120000;

// The program with fake provider and backend servers, and the helpers a reach journey takes its states with.
// `end()` ends it all.
export async function startReachJourney({ answerConsent = true } = {}) {
  const backend = await startFakeBackend({ user: LONG_USER, credits: { currentPlan: 98765.4, purchased: 1234.56 } });
  const provider = await startFakeProvider({
    openaiModels: [{ id: 'alpha-1', name: 'Alpha One' }, { id: 'beta-2', name: 'Beta Two' }],
    falModels: [{ id: FAL_MODEL, name: 'Flux i2i', category: 'image-to-image' }],
  });
  const dirs = makeHome('qy-e2e-reach-');
  const reference = path.join(dirs.root, 'reference.png');
  writeFileSync(reference, makePng(24, 16));
  const opener = fakeOpener(dirs);
  let app;
  try {
    app = await App.launch({
      dirs,
      answerConsent,
      env: {
        ...opener.env,
        QUILLORY_BACKEND_BASE_URL: backend.baseUrl,
        QUILLORY_OPENAI_ORIGIN: provider.origin,
        QUILLORY_FAL_RUN_ORIGIN: provider.origin,
        QUILLORY_FAL_API_ORIGIN: provider.origin,
        QUILLORY_TEST_DIALOG_RESPONSE: JSON.stringify([reference]),
      },
    });
  } catch (e) {
    await backend.close();
    await provider.close();
    throw e;
  }
  const screenshotDir = path.join(buildDir(), 'screenshots');
  const exec = (script, args) => app.session.execute(script, args);
  async function screenshot(name) {
    mkdirSync(screenshotDir, { recursive: true });
    const png = await app.session.screenshot();
    writeFileSync(path.join(screenshotDir, name), png);
    return png;
  }
  const ui = pageHelpers(app, { timeoutMs: TIMEOUT, onFailure: () => screenshot('reach-failure.png') });
  const checks = reachChecks(app);

  // Two frames, and no dialog, toast or overlay still moving.
  const settled = () => app.session.executeAsync(`const done = arguments[0];
    const still = () => !document.querySelector('.p-dialog-enter, .p-dialog-enter-active, .p-dialog-exit, .p-dialog-exit-active, '
      + '.p-toast-message-enter-active, .p-toast-message-exit-active, .p-connected-overlay-enter-active');
    const next = () => requestAnimationFrame(() => requestAnimationFrame(() => (still() ? done(true) : next())));
    next();`);

  async function resize(width, height) {
    await app.resizeViewport(width, height);
    await settled();
  }

  async function reloadPage() {
    await exec('window.__qyBeforeReload = true; location.reload(); return true;');
    await waitFor(() => exec('return !window.__qyBeforeReload && document.readyState === "complete";'),
      { what: 'the reloaded page', timeoutMs: TIMEOUT });
    await app.waitForBridge();
    await ui.element('#prompt-main', 'the studio after the reload');
  }

  const dialogShows = () => exec('return [...document.querySelectorAll(".p-dialog")].some((d) => d.getClientRects().length > 0);');

  async function closeDialogs() {
    for (let i = 0; i < 3 && (await exec('return !!document.querySelector(".p-dialog-mask");')); i += 1) {
      await exec(`const d = [...document.querySelectorAll('.p-dialog')].at(-1);
        d?.querySelector('.p-dialog-header-close')?.click(); return true;`);
      await waitFor(() => exec('return document.querySelectorAll(".p-dialog-mask").length === 0;'),
        { what: 'the dialogs to close', timeoutMs: TIMEOUT }).catch(() => {});
    }
    await settled();
  }

  // The faults of the page as it is, at both sizes; key parity and axe once (they do not change with the size).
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

  // Audits a state and fails the test on any fault, listing each.
  async function auditState(t, state) {
    const faults = await audit(state);
    for (const f of faults) t.diagnostic(JSON.stringify(f));
    assert.deepEqual(faults, [], `${state}: ${faults.length} fault(s): ${faults.map((f) => `${f.control}: ${f.why}`).join('; ')}`);
  }

  // Opens a dialog with `open`, audits it and closes it again.
  async function auditDialog(t, state, open) {
    await open();
    await waitFor(dialogShows, { what: `the dialog of ${state}`, timeoutMs: TIMEOUT });
    await settled();
    try {
      await auditState(t, state);
    } finally {
      await closeDialogs();
    }
  }

  // Two text models of one provider and a fal.ai image model with a reference image; the studio lists them after
  // the reload. Gives their keys.
  async function addModels() {
    const { keys: textKeys } = await addProviderAndModels(app, { name: 'OpenAI', kind: 'openai', apiKey: 'sk-e2e' },
      [{ id: 'alpha-1', displayName: 'Alpha One' }, { id: 'beta-2', displayName: 'Beta Two' }]);
    const fal = await app.invoke('providers_upsert',
      { input: { id: null, name: 'fal.ai', providerKind: 'fal', apiKey: 'fal-key', clearApiKey: false } });
    assert.equal(fal.ok, true, fal.error);
    const added = await app.invoke('saved_models_add', { input: { providerId: fal.value.id, modelId: FAL_MODEL,
      displayName: 'Flux i2i', modality: 'image', referenceImage: true, referenceAudio: false, acceptsFileAttachments: false } });
    assert.equal(added.ok, true, added.error);
    await reloadPage();
    return { textKeys, falKey: `${fal.value.id}::${FAL_MODEL}` };
  }

  // Puts `text` into the prompt field as typed text would (characters WebDriver cannot type included).
  const setPrompt = (text) => exec(`const area = document.getElementById('prompt-main');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
    area.dispatchEvent(new Event('input', { bubbles: true })); return true;`, [text]);

  // The two text models chosen, two variants, a run whose four answers have landed.
  async function runTwoByTwo(textKeys, { second = 'Second variant' } = {}) {
    for (const key of textKeys) await ui.click(`[data-model-key="${key}"] label`);
    await ui.waitForText('2 model(s) selected');
    await setPrompt('First variant');
    await ui.clickText('+ Add variant');
    await setPrompt(second);
    await ui.clickText('Run · 2×2 = 4');
    await waitFor(() => exec('return document.querySelectorAll(\'td[data-status="done"]\').length === 4;'),
      { what: 'four answers', timeoutMs: TIMEOUT });
  }

  async function end() {
    await app?.quit();
    await backend.close();
    await provider.close();
  }

  return {
    app, ui, checks, exec, opener, screenshot, settled, resize, reloadPage, closeDialogs, audit, auditState,
    auditDialog, addModels, setPrompt, runTwoByTwo, end,
  };
}
