// "Settings…" in the application menu, by Ctrl+, and by the menu itself, delivers "app:open-settings".
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { App, fakeOpener, makeHome, sleep, waitFor, xdotool } from '../lib/app.mjs';

let app;
let wid;
let opener;
before(async () => {
  const dirs = makeHome();
  opener = fakeOpener(dirs);
  app = await App.launch({ dirs, env: opener.env });
  await app.recordEvents('app:open-settings');
  wid = await app.windowId();
});
after(async () => {
  if (app) await app.quit();
});

const count = async () => (await app.events('app:open-settings')).length;

async function press(...keys) {
  xdotool(['windowactivate', '--sync', wid]);
  xdotool(['windowfocus', '--sync', wid]);
  for (const k of keys) {
    xdotool(['key', '--clearmodifiers', '--window', wid, k]);
    await sleep(150);
  }
}

test('Ctrl+, sends the event with a null payload, once per press', async () => {
  await press('ctrl+comma');
  await waitFor(async () => (await count()) === 1, { what: 'the first event' });
  await press('ctrl+comma');
  await waitFor(async () => (await count()) === 2, { what: 'the second event' });
  const events = await app.events('app:open-settings');
  for (const e of events) assert.deepEqual({ event: e.event, payload: e.payload }, { event: 'app:open-settings', payload: null });
});

test('choosing File > Settings… in the menu sends the event', async () => {
  const before = await count();
  // F10 opens the menu bar's first menu; its first item is "Settings…".
  await press('F10');
  await waitFor(() => app.menuOpen(), { what: 'the menu to open' });
  await press('Down', 'Return');
  await waitFor(async () => (await count()) === before + 1, { what: 'the menu event' });
});

test('File > Open Data Folder shows the data folder in the file manager', async () => {
  await press('F10');
  await waitFor(() => app.menuOpen(), { what: 'the menu to open' });
  await press('Down', 'Down', 'Return');
  await waitFor(() => opener.opened().length > 0, { what: 'the file manager' });
  assert.deepEqual(opener.opened(), [app.dirs.dataDir]);
});
