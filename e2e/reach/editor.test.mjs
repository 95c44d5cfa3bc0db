// Every control in reach (e2e/lib/reach.mjs has the checks), at 800 × 600 and 1280 × 800: a studio with three saved
// models (the fal.ai one with a reference image, chosen, so its inputs column narrows the editor) and two
// variants, on each tab of the editor.
import { after, before, test } from 'node:test';

import { startReachJourney } from '../lib/reach.mjs';
import { waitFor } from '../lib/app.mjs';

let j;
before(async () => { j = await startReachJourney(); });
after(async () => { await j?.end(); });

for (const tab of ['Prompt', 'Values', 'Selection', 'Model params']) {
  test(`the ${tab} tab beside the fal.ai column`, async (t) => {
    if (!(await j.exec('return !!document.querySelector(\'[aria-label="fal.ai inputs"]\');'))) {
      const { falKey } = await j.addModels();
      await j.ui.click(`[data-model-key="${falKey}"] label`);
      await j.ui.element('[aria-label="fal.ai inputs"]', 'the fal.ai column');
      await j.ui.clickText('Choose file…');
      await waitFor(() => j.exec('return document.querySelector(\'[aria-label="fal.ai inputs"]\').innerText.includes("reference.png");'),
        { what: 'the reference image' });
      await j.setPrompt('First variant with {{topic}}');
      await j.ui.clickText('+ Add variant');
      await j.setPrompt('Second variant');
    }
    await j.exec(`[...document.querySelectorAll('.p-tabview-nav a')].find((a) => a.textContent.trim() === arguments[0]).click();
      return true;`, [tab]);
    await waitFor(async () => (await j.exec('return document.querySelector(".p-tabview-nav li.p-highlight a")?.textContent.trim();')) === tab,
      { what: `the tab ${tab}` });
    await j.auditState(t, `tab-${tab.replace(' ', '-').toLowerCase()}`);
  });
}
