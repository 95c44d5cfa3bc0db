// Checks that every control of the page is in reach, run in the real window (see e2e/reach.test.mjs):
//   visibility   each control shows whole inside the window and every box that clips it, or does once scrolled
//                into view, and then a press at its centre reaches it (nothing lies over it)
//   tabReach     Tab reaches each control; a tab row counts as one stop, its tabs reached by the arrow keys
//   keyParity    Enter (buttons and links) and Space (buttons, check boxes, switches) give the click a press gives
//   axe          axe-core finds no critical or serious violation (colour contrast aside: the themes fix the colours)
// Each gives a list of faults, [] when there are none. While a modal dialog is open, only what it holds counts:
// the page behind it is out of reach on purpose.
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { repoRoot } from './app.mjs';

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
    out.push({ id, role, name, tabIndex: el.tabIndex, vertical, group: group ? (role === 'radio' ? 'radio:' + el.name : group.dataset.reachGroup) : null,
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
    const inWindow = r.left >= whole.left - 0.5 && r.top >= whole.top - 0.5 && r.right <= whole.right + 0.5 && r.bottom <= whole.bottom + 0.5;
    const hit = document.elementFromPoint((line.left + line.right) / 2, (line.top + line.bottom) / 2);
    const uncovered = !!hit && (box === hit || box.contains(hit) || el.contains(hit));
    const cover = uncovered || !hit ? null : (hit.getAttribute('aria-label') || hit.className || hit.tagName).toString().slice(0, 60);
    return { rect: v, whole: inWindow && !clippedBy && r.width > 0 && r.height > 0, clippedBy, inWindow, uncovered, cover };
  };
  const before = look();
  if (before.whole && before.uncovered) return { ...before, scrolled: false };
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
    const controls = (await mark()).filter((c) => ['button', 'link'].includes(c.role) || c.switchLike);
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
