// Every control in reach (e2e/lib/reach.mjs has the checks), at 800 × 600 and 1280 × 800: the Settings screen (its
// Appearance, Privacy and Updates sections).
import { after, before, test } from 'node:test';

import { startReachJourney } from '../lib/reach.mjs';

let j;
before(async () => { j = await startReachJourney(); });
after(async () => { await j?.end(); });

test('the Settings screen', async (t) => {
  await j.ui.clickText('Settings', 'header button');
  await j.ui.waitForText('Appearance');
  try {
    await j.auditState(t, 'settings');
  } finally {
    await j.ui.clickText('Back to Prompt Studio', 'header button');
    await j.ui.element('#prompt-main', 'the studio again');
  }
});
