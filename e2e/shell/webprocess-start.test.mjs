// The page loaded again after its web process ended is killed as it starts, at the moments a crash meets
// (0.1, 0.3, 1 and 2 s after it began): the studio comes back with the recent session, in the same program
// or, where WebKit could not go on, in the one the program started in its place.
// Runs alone: it follows the program across its own restart.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { sleep } from '../lib/app.mjs';
import { programsIn } from '../lib/restart.mjs';
import { PROMPT, endAll, killPage, nextWebProcess, studio, studioBack, studioWithPrompt, webProcesses } from '../lib/webprocess.mjs';

test('the page loaded again is killed 0.1, 0.3, 1 or 2 s after it began: the studio comes back with the recent session', async () => {
  const outcomes = [];
  for (const delayMs of [100, 300, 1000, 2000]) {
    const { app, dirs } = await studioWithPrompt();
    let page;
    try {
      const killed = await killPage(app);
      const next = await nextWebProcess(app.pid, killed);
      await sleep(Math.max(0, next.seenAt + delayMs - Date.now()));
      for (const pid of [next.pid, ...webProcesses(app.pid)]) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {}
        killed.push(pid);
      }
      const back = await studioBack(app, dirs, killed);
      page = back.page;
      outcomes.push(`${delayMs} ms: ${back.outcome}`);
      assert.equal((await studio(page)).prompt, PROMPT, `${delayMs} ms: the recent session restored the prompt`);
      assert.deepEqual(programsIn(dirs.home), [back.pid], `${delayMs} ms: one program`);
      assert.deepEqual(await page.invoke('providers_list'), { ok: true, value: [] }, `${delayMs} ms: a call answered`);
    } finally {
      await endAll(app, dirs, page);
    }
  }
  console.log(`outcomes: ${outcomes.join(', ')}`);
});
