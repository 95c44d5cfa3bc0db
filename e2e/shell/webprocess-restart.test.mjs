// A web process that dies before WebKit has heard from it, which WebKit cannot go on after: the program
// starts again once in its place with the recent session, and the page's ends counted so far go on there,
// so that the third within a minute still ends in the plain message whose "Quit" ends the program.
// Runs alone: it presses a key in the message, and follows the program across its own restart.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { waitFor } from '../lib/app.mjs';
import { attach, programsIn, restartedFrom } from '../lib/restart.mjs';
import {
  PROMPT,
  endAll,
  killBeforeItTellsItsPid,
  killPage,
  messageWindow,
  nextWebProcess,
  pidSocketOpen,
  quitFromMessage,
  studio,
  studioWithPrompt,
  visibleWindows,
  webProcesses,
} from '../lib/webprocess.mjs';

test('a web process that dies before WebKit heard from it: the program starts again once, the count of ends goes on, the third gives up', async () => {
  const { app, dirs } = await studioWithPrompt();
  let page;
  try {
    // First end: the live page. Second: the process of the page loaded again, stopped as soon as it is
    // there, before it has told WebKit its pid.
    const killed = await killPage(app);
    await killBeforeItTellsItsPid((await nextWebProcess(app.pid, killed)).pid);

    const second = await restartedFrom(app.pid, dirs.home);
    page = await attach(second);
    assert.equal((await studio(page)).prompt, PROMPT, 'the restarted program restored the recent session');
    assert.deepEqual(programsIn(dirs.home), [second], 'started again once');
    const log = app.driver.log.join('');
    assert.match(log, /starts again: a web process of its window ended as it started/);
    assert.doesNotMatch(log, /without an answer|answered twice/);

    // Third end within the minute, in the new program: it carried the count, so this one gives up.
    await waitFor(() => visibleWindows(second).length > 0, { what: "the restarted program's window" });
    await page.close().catch(() => {});
    page = undefined;
    await killPage({ pid: second });
    const dialog = await waitFor(() => messageWindow(second), { what: 'the message window', timeoutMs: 120000 });
    assert.equal(webProcesses(second).length, 0, 'the page is not loaded again');
    await quitFromMessage(dialog, dirs);
  } finally {
    await endAll(app, dirs, page);
  }
});

test('the third end within a minute comes as the page loaded again starts: the program started in its place says it stopped working', async () => {
  const { app, dirs } = await studioWithPrompt();
  try {
    // First end: the live page; second: the page loaded again, once it has told WebKit its pid (WebKit goes
    // on); third: the one after, before it has.
    const killed = await killPage(app);
    const second = await nextWebProcess(app.pid, killed);
    await waitFor(() => pidSocketOpen(second.pid) === false, { what: 'the web process to tell its pid', timeoutMs: 60000 });
    process.kill(second.pid, 'SIGKILL');
    killed.push(second.pid);
    await killBeforeItTellsItsPid((await nextWebProcess(app.pid, killed)).pid);

    const next = await restartedFrom(app.pid, dirs.home);
    const dialog = await waitFor(() => messageWindow(next), { what: 'the message window', timeoutMs: 60000 });
    assert.equal(webProcesses(next).length, 0, 'the page is not loaded in the new program');
    await quitFromMessage(dialog, dirs);
  } finally {
    await endAll(app, dirs);
  }
});
