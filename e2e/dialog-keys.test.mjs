// A form dialog with the real keyboard: keys go through the X server to the window that has the focus, as a
// person's do. "Add provider" opens with the focus in its first field, the name is typed, Enter saves it, and
// Escape closes the dialog without saving.
// Runs under an X server with a window manager: scripts/with-test-env.sh node --test e2e/dialog-keys.test.mjs
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { App, buildDir, waitFor, xdotool } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';

let app;
let page;

before(async () => {
  app = await App.launch();
  page = pageHelpers(app);
  await page.element('#prompt-main', 'the studio');
  const win = await app.windowId();
  xdotool(['windowactivate', '--sync', win]);
  xdotool(['windowfocus', '--sync', win]);
});

after(async () => {
  await app?.quit();
});

const focusedId = () => page.exec('return document.activeElement ? document.activeElement.id : null;');
const waitForFocus = (id) => waitFor(async () => (await focusedId()) === id, { what: `the focus in #${id}` });
const dialogShown = () => page.exec('return !!document.querySelector(".p-dialog");');
const providerNames = async () => (await app.invoke('providers_list')).value.map((p) => p.name);

async function screenshotOnFailure(name, run) {
  try {
    await run();
  } catch (e) {
    const png = await app.session.screenshot().catch(() => null);
    if (png) {
      const dir = path.join(buildDir(), 'screenshots');
      mkdirSync(dir, { recursive: true });
      writeFileSync(path.join(dir, name), png);
    }
    throw e;
  }
}

test('"Add provider" from the keyboard: the name typed and Enter saves it once; Escape closes', async () => {
  await screenshotOnFailure('dialog-keys-failure.png', async () => {
    await page.click('[aria-label="Providers"]');
    await page.click('[aria-label="Add provider"]');
    await waitForFocus('p-kind');

    xdotool(['key', 'Tab']);
    await waitForFocus('p-name');
    xdotool(['key', 'ctrl+a']);
    xdotool(['type', '--delay', '40', 'Keyboard Co']);
    await waitFor(() => page.exec('return document.getElementById("p-name").value === "Keyboard Co";'), {
      what: 'the typed name',
    });
    xdotool(['key', 'Return']);
    await waitFor(async () => (await providerNames()).includes('Keyboard Co'), { what: 'the provider saved' });
    await page.waitForText('Saved.');
    await page.element('#prompt-main', 'the studio after the reload');
    assert.equal(await dialogShown(), false);
    assert.deepEqual(await providerNames(), ['Keyboard Co']);

    await page.click('[aria-label="Providers"]');
    await page.click('[aria-label="Add provider"]');
    await waitForFocus('p-kind');
    xdotool(['key', 'Escape']);
    await waitFor(async () => !(await dialogShown()), { what: 'the dialog closed by Escape' });
    assert.deepEqual(await providerNames(), ['Keyboard Co']);
  });
});
