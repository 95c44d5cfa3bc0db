// Every control in reach (e2e/lib/reach.mjs has the checks), at 800 × 600 and 1280 × 800: signed out, the sign-in prompt
// an assistant operation opens; signed in with a long name and a balance, the studio and the five assistant
// dialogs.
import { after, before, test } from 'node:test';

import { startReachJourney } from '../lib/reach.mjs';
import { waitFor } from '../lib/app.mjs';

let j;
before(async () => {
  j = await startReachJourney();
  await j.setPrompt('Write a haiku about {{topic}}');
});
after(async () => { await j?.end(); });

test('signed out: the sign-in prompt', (t) => j.auditDialog(t, 'sign-in-prompt', () => j.ui.clickText('Coach', 'main button')));

test('signed in with a long name', async (t) => {
  await j.ui.clickText('Connect', 'header button');
  const loginUrl = await waitFor(() => j.opener.opened().find((a) => a.includes('/login?session=')), { what: 'the sign-in page' });
  await fetch(loginUrl);
  await waitFor(() => j.exec('return !!document.querySelector(\'button[title="Top up credits"]\');'), { what: 'signed in', timeoutMs: 120000 });
  await j.auditState(t, 'signed-in');
});

for (const name of ['Compose', 'Optimize', 'Coach', 'Translate', 'Variations']) {
  test(`the ${name} dialog`, (t) => j.auditDialog(t, `assistant-${name.toLowerCase()}`, () => j.ui.clickText(name, 'main button')));
}
