// The update road as a person meets it, in the real window against the fake release host, on a copy of the
// updater's older test program: the pill for a newer release, a tampered package refused from the pill's
// dialog and from Settings, the Settings check's outcomes, the install from the pill with the restart into
// the new version, then "Later" on a still newer release, which holds across a restart until a newer one.
// Runs alone (restart): the restarted program must start and be attached to without the other journeys'
// programs competing for a loaded machine.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startReleaseHost, updateTestBuild } from './fakes/release.mjs';
import { App, makeHome, waitFor } from './lib/app.mjs';
import { pageHelpers } from './lib/page.mjs';
import { attach, installedCopy, programsIn, restartedFrom } from './lib/restart.mjs';

const build = updateTestBuild();
const { current, next } = build.versions;
// Versions past the newer test program: offered only, never installed.
const bump = (version, by) => version.replace(/\d+$/, (patch) => String(Number(patch) + by));
const later1 = bump(next, 1);
const later2 = bump(next, 2);
const BAD_SIGNATURE = "The update's signature is not valid: the package does not match its signature";
const TIMEOUT = 120000;

let host;
let dirs;
let program;
let original;
let app; // the first program, under its own WebDriver session
let restarted; // the program after a restart, attached to
let ui;

const pillCss = (version) => `button[title="Update to ${version} available"]`;
const pillPresent = () => ui.exec('return !!document.querySelector(\'button[title^="Update to "]\');');
const pillText = () =>
  ui.exec('const b = document.querySelector(\'button[title^="Update to "]\'); return b ? b.textContent : null;');

// The "Update available" dialog while it is shown: its text and its two buttons.
const updateDialog = () =>
  ui.exec(`const d = [...document.querySelectorAll('.p-dialog')]
      .find((e) => e.querySelector('.p-dialog-title')?.textContent === 'Update available');
    if (!d) return null;
    const buttons = [...d.querySelectorAll('.p-dialog-footer button')]
      .map((b) => ({ label: b.textContent.trim(), disabled: b.disabled }));
    return { text: d.innerText, buttons, closable: !!d.querySelector('.p-dialog-header-close') };`);

// The Updates section of Settings: its message line and its update box.
const updatesSection = () =>
  ui.exec(`const s = document.querySelector('section[aria-labelledby="updates-heading"]');
    const box = [...s.querySelectorAll('div')].find((d) => d.firstElementChild?.textContent?.startsWith('Update available'));
    return { message: s.querySelector('[role="status"]')?.textContent ?? null, box: box ? box.innerText : null,
             busy: [...s.querySelectorAll('button')].some((b) => b.disabled) };`);

const toasts = () =>
  ui.exec(`return [...document.querySelectorAll('.p-toast-message')].map((m) => ({
    summary: m.querySelector('.p-toast-summary')?.textContent ?? '',
    detail: m.querySelector('.p-toast-detail')?.textContent ?? '' }));`);

// The new version's look in the dialog or the Settings update box: green, in the text's normal weight.
const NEW_VERSION_LOOK = { color: 'rgb(16, 185, 129)', fontWeight: '400' };
const newVersionLook = (scope, version) =>
  ui.exec(
    `const span = [...document.querySelectorAll(arguments[0] + ' span')].find((e) => e.textContent === arguments[1]);
     if (!span) return null;
     const look = getComputedStyle(span);
     return { color: look.color, fontWeight: look.fontWeight };`,
    [scope, version],
  );

const dismissed = () => ui.exec('return localStorage.getItem("updater.dismissedVersion");');

function assertProgramUnchanged() {
  assert.deepEqual(readFileSync(program), original);
  assert.deepEqual(readdirSync(path.dirname(program)), ['quillory-desktop']);
}

// A check as on focus (AppRoot checks each time the window gains focus); resolves once the release host has
// answered it.
async function focusCheck() {
  const seen = host.manifestChecks().length;
  await ui.exec('window.dispatchEvent(new Event("focus")); return true;');
  await waitFor(() => host.manifestChecks().slice(seen).some((r) => r.answered), {
    what: 'the check on focus to be answered',
    timeoutMs: TIMEOUT,
  });
}

// Every background check this page has started has been answered by the host and handed back to the page:
// the start check, then one on focus, then a check of our own through the same bridge, answered after both.
async function settleChecks(since) {
  await waitFor(() => host.manifestChecks().slice(since).some((r) => r.answered), {
    what: 'the check at start to be answered',
    timeoutMs: TIMEOUT,
  });
  await focusCheck();
  const own = await restarted.invoke('plugin:updater|check');
  assert.equal(own.ok, true, own.error);
  await ui.exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));');
}

async function openSettings() {
  await ui.clickText('Settings');
  await waitFor(() => ui.exec('return document.querySelectorAll("section[aria-labelledby]").length === 3;'), {
    what: 'the Settings screen',
  });
}

// "Check for updates", then the outcome once the check has ended.
async function manualCheck() {
  await ui.clickText('Check for updates');
  return waitFor(
    async () => {
      const s = await updatesSection();
      return !s.busy && (s.message || s.box) ? s : null;
    },
    { what: 'the outcome of the manual check', timeoutMs: TIMEOUT },
  );
}

before(async () => {
  host = await startReleaseHost();
  dirs = makeHome('qy-e2e-update-ui-');
  program = installedCopy(dirs.root, build.current);
  original = readFileSync(program);
  assert.notDeepEqual(original, readFileSync(build.next));
  // A newer release whose package is not the one signed.
  host.release({ version: next, file: build.next, tamper: 'byte', notes: 'Tampered build' });
  const saved = process.env.QUILLORY_BINARY;
  process.env.QUILLORY_BINARY = program;
  try {
    app = await App.launch({ dirs, keepHome: true, env: { QUILLORY_UPDATER_ENDPOINT: host.manifestUrl } });
  } finally {
    if (saved === undefined) delete process.env.QUILLORY_BINARY;
    else process.env.QUILLORY_BINARY = saved;
  }
  ui = pageHelpers(app, { timeoutMs: TIMEOUT });
});

after(async () => {
  await restarted?.close();
  await app?.quit();
  for (const pid of programsIn(dirs.home)) process.kill(pid, 'SIGTERM');
  await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the programs to end' }).catch(() => {});
  await host?.close();
  dirs?.remove();
});

test('the pill offers the newer release in the studio header', async () => {
  await ui.element(pillCss(next), 'the update pill');
  assert.equal((await pillText()).replace(/\s+/g, ' ').trim(), `Update ${current} → ${next}`);
});

test('a tampered package installs nothing from the dialog: the toast says why and the dialog stays usable', async () => {
  await ui.click(pillCss(next));
  const shown = await waitFor(updateDialog, { what: 'the update dialog' });
  assert.match(shown.text, new RegExp(`Quillory Desktop\\s*${current}\\s*→\\s*${next}`));
  assert.match(shown.text, /Tampered build/);
  assert.match(shown.text, /The app will download the signed update, install it, and relaunch\./);
  assert.deepEqual(await newVersionLook('.p-dialog', next), NEW_VERSION_LOOK);
  const fetched = host.requests.filter((r) => r.path.startsWith('/packages/')).length;

  await ui.clickText('Install & relaunch', '.p-dialog-footer button');
  await waitFor(async () => (await toasts()).some((t) => t.summary === 'Update'), { what: 'the Update toast', timeoutMs: TIMEOUT });
  assert.deepEqual((await toasts()).filter((t) => t.summary === 'Update'), [{ summary: 'Update', detail: BAD_SIGNATURE }]);
  // The package was fetched and refused; the program is as it was and nothing is left beside it.
  assert.ok(host.requests.filter((r) => r.path.startsWith('/packages/')).length > fetched);
  assertProgramUnchanged();
  const after = await waitFor(async () => {
    const d = await updateDialog();
    return d && d.buttons.every((b) => !b.disabled) ? d : null;
  }, { what: 'the dialog usable again' });
  assert.deepEqual(after.buttons, [
    { label: 'Later', disabled: false },
    { label: 'Install & relaunch', disabled: false },
  ]);
  assert.equal(after.closable, true);
  assert.equal(app.running(), true);

  // Its close icon only closes it: the pill stays and no version is dismissed.
  await ui.click('.p-dialog .p-dialog-header-close');
  await waitFor(async () => !(await updateDialog()), { what: 'the dialog to close' });
  assert.equal(await pillPresent(), true);
  assert.equal(await dismissed(), null);
});

test('the Settings check reports no update, a failed check, a refused install, and a release on offer', async () => {
  await openSettings();
  // A manifest that offers the running version: no update.
  host.release({ version: current, file: build.current });
  assert.deepEqual(await manualCheck(), { message: 'You are on the latest version.', box: null, busy: false });
  // No manifest at all is a failed check, and says so.
  host.noRelease();
  assert.deepEqual(await manualCheck(), {
    message: `Could not check for updates: status 404 Not Found (${host.manifestUrl})`,
    box: null,
    busy: false,
  });

  // The tampered release from the Settings box: the failure's text under the button, the box gone.
  host.release({ version: next, file: build.next, tamper: 'byte', notes: 'Tampered build' });
  let outcome = await manualCheck();
  assert.equal(outcome.message, null);
  assert.match(outcome.box, /Tampered build/);
  await ui.clickText('Install & relaunch', 'section[aria-labelledby="updates-heading"] button');
  outcome = await waitFor(
    async () => {
      const s = await updatesSection();
      return !s.busy && s.message ? s : null;
    },
    { what: 'the refused install', timeoutMs: TIMEOUT },
  );
  assert.deepEqual(outcome, { message: BAD_SIGNATURE, box: null, busy: false });
  assertProgramUnchanged();

  host.release({ version: next, file: build.next, notes: 'Faster runs', pubDate: '2025-06-01T12:00:00Z' });
  outcome = await manualCheck();
  assert.equal(outcome.message, null);
  assert.match(outcome.box, new RegExp(`^Update available\\s*${current}\\s*→\\s*${next}`));
  const released = await ui.exec('return new Date("2025-06-01T12:00:00Z").toLocaleDateString();');
  assert.match(outcome.box, new RegExp(`Released ${released.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}`));
  assert.match(outcome.box, /Faster runs/);
  assert.deepEqual(await newVersionLook('section[aria-labelledby="updates-heading"]', next), NEW_VERSION_LOOK);
  await ui.clickText('Cancel', 'section[aria-labelledby="updates-heading"] button');
  await waitFor(async () => (await updatesSection()).box === null, { what: 'the update box to close' });
  assertProgramUnchanged();
  await ui.clickText('Back to Prompt Studio');
  await waitFor(() => ui.exec('return !!document.querySelector("footer");'), { what: 'the studio' });
});

test('install from the pill replaces the program, and the restarted program is the new version', async () => {
  // A check on focus brings the good release's record to the pill: the dialog shows its notes.
  await focusCheck();
  await ui.click(pillCss(next));
  await waitFor(async () => /Faster runs/.test((await updateDialog())?.text ?? ''), { what: "the good release's dialog" });
  const first = app.pid;
  await ui.clickText('Install & relaunch', '.p-dialog-footer button');

  const second = await restartedFrom(first, dirs.home);
  assert.deepEqual(readFileSync(program), readFileSync(build.next));
  assert.deepEqual(readdirSync(path.dirname(program)), ['quillory-desktop']);
  assert.equal(readlinkSync(`/proc/${second}/exe`), program);
  restarted = await attach(second);
  ui = pageHelpers(restarted, { timeoutMs: TIMEOUT });
  assert.deepEqual(await restarted.invoke('plugin:app|version'), { ok: true, value: next });
});

test('"Later" hides the pill, a restart keeps that version hidden, and a newer one shows again', async () => {
  host.release({ version: later1, file: build.next, notes: 'Even faster' });
  await focusCheck();
  await ui.click(pillCss(later1));
  await waitFor(async () => /Even faster/.test((await updateDialog())?.text ?? ''), { what: 'the dialog for the newer release' });
  await ui.clickText('Later', '.p-dialog-footer button');
  await waitFor(async () => !(await pillPresent()) && !(await updateDialog()), { what: 'the pill and dialog to go' });
  assert.equal(await dismissed(), later1);

  // The same program restarts with the same data folder, the dismissed release still on offer.
  const since = host.manifestChecks().length;
  const first = restarted.pid;
  await restarted.session.execute('window.__QUILLORY__.invoke("plugin:process|restart"); return true;').catch(() => {});
  const second = await restartedFrom(first, dirs.home);
  await restarted.close();
  restarted = await attach(second);
  ui = pageHelpers(restarted, { timeoutMs: TIMEOUT });
  await settleChecks(since);
  assert.equal(await dismissed(), later1);
  assert.equal(await pillPresent(), false);

  host.release({ version: later2, file: build.next, notes: 'Newest' });
  await focusCheck();
  await ui.element(pillCss(later2), 'the pill for the still newer release');
  assert.equal((await pillText()).replace(/\s+/g, ' ').trim(), `Update ${next} → ${later2}`);
});
