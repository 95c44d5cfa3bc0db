// Every control in reach (e2e/lib/reach.mjs has the checks), at 800 × 600 and 1280 × 800: the provider dialogs (Add and
// Edit), the saved-model dialog and Save Scenario.
import { after, before, test } from 'node:test';

import { startReachJourney } from '../lib/reach.mjs';

let j;
before(async () => {
  j = await startReachJourney();
  await j.addModels();
  await j.setPrompt('A prompt to save');
});
after(async () => { await j?.end(); });

const rail = (name) => j.exec('document.querySelector(`[role="tab"][aria-label="${arguments[0]}"]`).click(); return true;', [name]);

test('Add provider', (t) => j.auditDialog(t, 'add-provider', async () => {
  await rail('Providers');
  await j.ui.click('button[aria-label="Add provider"]');
}));
test('Edit provider', (t) => j.auditDialog(t, 'edit-provider', () => j.ui.click('button[aria-label="Edit OpenAI"]')));
test('Add model', (t) => j.auditDialog(t, 'add-model', async () => {
  await rail('Models');
  await j.ui.click('button[aria-label="Add model"]');
}));
test('Save Scenario', (t) => j.auditDialog(t, 'save-scenario', () => j.ui.clickText('Save Scenario', 'header button')));
