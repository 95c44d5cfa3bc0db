// Every control in reach (e2e/lib/reach.mjs has the checks), at 800 × 600 and 1280 × 800: each check shown to
// catch a fault planted in the page, then the first start's consent dialog and the empty studio.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startReachJourney } from '../lib/reach.mjs';
import { waitFor } from '../lib/app.mjs';

let j;
before(async () => { j = await startReachJourney({ answerConsent: false }); });
after(async () => { await j?.end(); });

// Faults planted in the page, at least one per check; each is found, and found once. A plant that changes
// what is there leaves its undoing in window.__undo.
const PLANTS = [
  ['visibility', `const target = [...document.querySelectorAll('header button')].find((b) => !b.disabled);
    window.__planted = (target.getAttribute('aria-label') || target.textContent || target.title).trim();
    const r = target.getBoundingClientRect();
    const cover = document.createElement('div');
    cover.setAttribute('data-planted', '');
    cover.style.cssText = 'position:fixed;z-index:99999;background:transparent;left:' + r.left + 'px;top:' + r.top
      + 'px;width:' + r.width + 'px;height:' + r.height + 'px';
    document.body.appendChild(cover);`],
  ['visibility', `const target = [...document.querySelectorAll('header button')].find((b) => !b.disabled);
    window.__planted = (target.getAttribute('aria-label') || target.textContent || target.title).trim();
    target.style.opacity = '0';
    window.__undo = () => { target.style.opacity = ''; };`],
  ['tabReach', `const b = document.createElement('button');
    b.setAttribute('data-planted', ''); b.tabIndex = -1; b.textContent = 'Planted';
    document.querySelector('header').prepend(b);`],
  ['keyParity', `const b = document.createElement('button');
    b.setAttribute('data-planted', ''); b.textContent = 'Planted';
    b.addEventListener('keydown', (e) => { if (e.key === 'Enter') e.preventDefault(); });
    document.querySelector('header').prepend(b);`],
  ['axe', `const i = document.createElement('input');
    i.setAttribute('data-planted', ''); i.type = 'text';
    document.querySelector('header').prepend(i);`],
];

test('the first start: the consent dialog', async (t) => {
  await waitFor(() => j.app.consentDialogPresent(), { what: 'the consent dialog', timeoutMs: 60000 });
  await j.settled();
  await j.auditState(t, 'consent');
});

test('each check finds a fault planted in the page, and only that one', async () => {
  await j.app.answerConsentDialog('No thanks');
  await j.ui.element('#prompt-main', 'the studio');
  await j.resize(800, 600);
  for (const [check, plant] of PLANTS) {
    const before = await j.checks[check]();
    await j.exec(`window.__planted = 'Planted';\n${plant}\nreturn true;`);
    const planted = await j.exec('return window.__planted;');
    try {
      await j.settled();
      const after = await j.checks[check]();
      const added = after.filter((f) => !before.some((b) => JSON.stringify(b) === JSON.stringify(f)));
      assert.equal(added.length, 1, `${check}: ${JSON.stringify(added)}`);
      if (check !== 'axe') assert.equal(added[0].control, planted, JSON.stringify(added[0]));
      else assert.match(added[0].why, /^label/, JSON.stringify(added[0]));
    } finally {
      await j.exec(`document.querySelectorAll('[data-planted]').forEach((e) => e.remove());
        window.__undo?.(); window.__undo = null; return true;`);
    }
  }
});

test('the empty studio', async (t) => {
  await j.auditState(t, 'empty-studio');
});
