// The page's web process ends under the window (a crash in the graphics driver, an out-of-memory kill): the
// window loads the page again and the studio comes back with the recent session, its calls answered; a call
// of the page that ended finishes its work once and answers nobody; a page that keeps ending gets a plain
// message whose "Quit" ends the program. A web process that dies while it starts (before WebKit has heard
// from it, which WebKit cannot survive) has the program start again once, with the recent session.
// Runs alone: it presses a key in the message, and follows the program across its own restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { App, buildDir, makeHome, sleep, waitFor, xdotool } from '../lib/app.mjs';
import { pageHelpers } from '../lib/page.mjs';
import { attach, programsIn, restartedFrom } from '../lib/restart.mjs';

const PROMPT = 'Tides explained for a harbour pilot';

// Every process below `pid`.
function descendants(pid) {
  const out = [];
  const walk = (p) => {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${p}/task`);
    } catch {
      return;
    }
    for (const t of tasks) {
      let children = '';
      try {
        children = readFileSync(`/proc/${p}/task/${t}/children`, 'utf8');
      } catch {}
      for (const c of children.trim().split(/\s+/).filter(Boolean).map(Number)) {
        out.push(c);
        walk(c);
      }
    }
  };
  walk(pid);
  return out;
}

// The program's live web processes (their name is cut to 15 characters).
function webProcesses(pid) {
  return descendants(pid).filter((p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'WebKitWebProces' && !/\) Z /.test(stat);
    } catch {
      return false;
    }
  });
}

function gone(pid) {
  try {
    return /\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return true;
  }
}

// Kills the program's web processes (the page's, and any WebKit keeps ready) and waits until they have gone;
// gives their pids.
async function killPage(app) {
  const victims = await waitFor(() => {
    const found = webProcesses(app.pid);
    return found.length > 0 ? found : null;
  }, { what: "the page's web process", timeoutMs: 30000 });
  for (const pid of victims) process.kill(pid, 'SIGKILL');
  await waitFor(() => victims.every(gone), { what: 'the killed web processes to end' });
  return victims;
}

// The studio is in the window, with its bridge; gives the prompt box's text. `page` is the App or an
// attached driver.
async function studio(page) {
  return waitFor(
    () =>
      page.session.execute(
        `const box = document.querySelector('#prompt-main');
         return !!window.__QUILLORY__ && document.readyState === 'complete' && box ? { prompt: box.value } : null;`,
      ),
    { what: 'the studio', timeoutMs: 60000 },
  );
}

// Types the prompt into the studio and waits until the autosave has stored it.
async function typePromptAndAutosave(app) {
  const { type } = pageHelpers(app);
  await studio(app);
  await type('#prompt-main', PROMPT, { clear: true });
  await waitFor(async () => {
    const r = await app.invoke('recent_session_load');
    return r.ok && r.value && r.value.prompt === PROMPT;
  }, { what: 'the autosave of the prompt', timeoutMs: 15000 });
}

// WebDriver ends its session with the page that crashed; a driver attached to the program's inspector
// reaches the page it loaded in its place.
async function pageAfterCrash(app, previous) {
  await previous?.close().catch(() => {});
  const page = await attach(app.pid);
  await studio(page);
  return page;
}

function screenshot(name) {
  const dir = path.join(buildDir(), 'screenshots');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, name);
  execFileSync('import', ['-window', 'root', file]);
  return file;
}

// An address whose answer waits until `release()`.
async function heldServer(body) {
  let release;
  const released = new Promise((resolve) => (release = resolve));
  let asked = 0;
  const server = http.createServer(async (req, res) => {
    asked += 1;
    await released;
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/held.bin`,
    asked: () => asked,
    release,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

test('a killed web process: the studio comes back with the recent session, and the call it left finishes once', async () => {
  const body = Buffer.from('bytes that arrived after their page had gone\n');
  const held = await heldServer(body);
  const app = await App.launch();
  let page;
  try {
    await typePromptAndAutosave(app);

    // A call whose task is still waiting when its page goes.
    await app.session.execute(
      `window.__qyLeft = 'pending';
       window.__QUILLORY__.invoke('download_url_to_downloads', { url: arguments[0], relativePath: 'left/held.bin' })
         .then(() => (window.__qyLeft = 'answered'), () => (window.__qyLeft = 'failed'));
       return true;`,
      [held.url],
    );
    await waitFor(() => held.asked() === 1, { what: 'the download to reach the server' });
    const killed = await killPage(app);

    page = await pageAfterCrash(app);
    assert.equal((await studio(page)).prompt, PROMPT, 'the recent session restored the prompt');
    assert.ok(!webProcesses(app.pid).some((p) => killed.includes(p)), 'a new web process');
    assert.deepEqual(await page.invoke('recent_session_load').then((r) => [r.ok, r.value?.prompt]), [true, PROMPT]);
    screenshot('webprocess-back-800x600.png');
    xdotool(['windowsize', await app.windowId(), '1280', '800']);
    await waitFor(() => page.session.execute('return innerWidth === 1280 && innerHeight === 800;'), { what: 'the window at 1280 × 800' });
    screenshot('webprocess-back-1280x800.png');

    // The dead page's call ends now: its file is written once, the new page hears nothing of it.
    held.release();
    const downloads = path.join(app.dirs.dataDir, 'downloads', 'left');
    await waitFor(() => {
      try {
        return readdirSync(downloads).includes('held.bin');
      } catch {
        return false;
      }
    }, { what: 'the left call to write its file' });
    assert.deepEqual(await page.invoke('providers_list'), { ok: true, value: [] }, 'a call of the new page');
    assert.deepEqual(readdirSync(downloads), ['held.bin']);
    assert.deepEqual(readFileSync(path.join(downloads, 'held.bin')), body);
    assert.equal(held.asked(), 1, 'nothing was asked twice');
    assert.equal(await page.session.execute('return window.__qyLeft === undefined;'), true, 'no answer came');
    const log = app.driver.log.join('');
    assert.doesNotMatch(log, /without an answer|answered twice/);
  } finally {
    await page?.close().catch(() => {});
    await app.quit();
    await held.close();
  }
});

test('a page that keeps ending: a plain message whose "Quit" ends the program', async () => {
  const dirs = makeHome();
  const trace = path.join(dirs.root, 'calls.txt');
  // Each page the window loads restores the recent session: its call marks the studio's return.
  const restores = () => (existsSync(trace) ? readFileSync(trace, 'utf8').match(/ recent_session_load$/gm)?.length ?? 0 : 0);
  const app = await App.launch({ dirs, env: { QUILLORY_TEST_IPC_TRACE: trace } });
  try {
    const main = await app.windowId();
    await studio(app);
    // Two ends within a minute are loaded again; the third is one too many.
    for (let i = 0; i < 2; i += 1) {
      const before = restores();
      await killPage(app);
      await waitFor(() => restores() > before, { what: 'the studio loaded again', timeoutMs: 30000 });
    }
    const windows = () => xdotool(['search', '--onlyvisible', '--pid', String(app.pid)]).trim().split('\n').filter(Boolean);
    const before = windows();
    await killPage(app);
    const dialog = await waitFor(() => windows().find((id) => !before.includes(id)) || null, {
      what: 'the message window',
      timeoutMs: 30000,
    });
    assert.equal(xdotool(['getwindowname', dialog]).trim(), 'quillory-desktop');
    screenshot('webprocess-gave-up.png');
    assert.equal(webProcesses(app.pid).length, 0, 'the page is not loaded again');
    xdotool(['windowactivate', '--sync', dialog]);
    xdotool(['key', 'Return']);
    await waitFor(() => !app.running(), { what: 'the program to end on "Quit"', timeoutMs: 15000 });
  } finally {
    await app.quit();
  }
});

// The web process WebKit starts for the next page: the first of `pid`'s that is not one of `known`, seen
// as soon as it is there; gives { pid, seenAt }.
async function nextWebProcess(pid, known, what = 'the web process of the page loaded again') {
  const found = await waitFor(() => webProcesses(pid).find((p) => !known.includes(p)), {
    what,
    timeoutMs: 60000,
    intervalMs: 2,
  });
  return { pid: found, seenAt: Date.now() };
}

// Whether a web process holds the socket it tells WebKit its pid on (its fourth argument): true until it
// has told it, false after; null while that cannot be read (within its exec, or gone).
function pidSocketOpen(pid) {
  try {
    const fd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[3];
    if (!fd) return null;
    try {
      return /^socket:/.test(readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      return false;
    }
  } catch {
    return null;
  }
}

// How long ago a process started, in milliseconds.
function ageMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const started = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) * 10;
    return Math.round(Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000 - started);
  } catch {
    return -1;
  }
}

function stopped(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('T');
  } catch {
    return false;
  }
}

// Stops a web process as soon as it is seen and kills it, before it has told WebKit its pid. Its arguments
// and descriptors are read once it has stopped: one caught within its exec shows neither yet.
async function killBeforeItTellsItsPid(pid) {
  process.kill(pid, 'SIGSTOP');
  await waitFor(() => stopped(pid), { what: 'the web process to stop', intervalMs: 2 });
  assert.equal(pidSocketOpen(pid), true, `the process was caught before it told its pid (it started ${ageMs(pid)} ms ago)`);
  process.kill(pid, 'SIGKILL');
}

const visibleWindows = (pid) => xdotool(['search', '--onlyvisible', '--pid', String(pid)]).trim().split('\n').filter(Boolean);

// Presses "Quit" in the message and waits until no program of the HOME is left.
async function quitFromMessage(dialog, dirs) {
  xdotool(['windowactivate', '--sync', dialog]);
  xdotool(['key', 'Return']);
  await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the program to end on "Quit"', timeoutMs: 15000 });
}

// A program with the prompt typed and autosaved, in a HOME that outlives it (the program may start again).
async function studioWithPrompt() {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  try {
    await typePromptAndAutosave(app);
  } catch (e) {
    await app.quit();
    dirs.remove();
    throw e;
  }
  return { app, dirs };
}

// After the page's processes were killed: the studio is back, in the same program (it loaded the page
// again) or in the one it started in its place. Gives { outcome, pid, page }.
async function studioBack(app, dirs, killed) {
  const outcome = await waitFor(
    () => {
      if (programsIn(dirs.home).some((p) => p !== app.pid) || !app.running()) return 'restarted';
      return webProcesses(app.pid).some((p) => !killed.includes(p)) ? 'reloaded' : null;
    },
    { what: 'the page loaded again or the program started again', timeoutMs: 60000 },
  );
  const pid = outcome === 'restarted' ? await restartedFrom(app.pid, dirs.home) : app.pid;
  const page = await attach(pid);
  await studio(page);
  return { outcome, pid, page };
}

async function endAll(app, dirs, page) {
  await page?.close().catch(() => {});
  await app.quit();
  for (const pid of programsIn(dirs.home)) process.kill(pid, 'SIGTERM');
  await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the programs to end' }).catch(() => {});
  dirs.remove();
}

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
    const before = visibleWindows(second);
    await page.close().catch(() => {});
    page = undefined;
    await killPage({ pid: second });
    const dialog = await waitFor(() => visibleWindows(second).find((id) => !before.includes(id)) || null, {
      what: 'the message window',
      timeoutMs: 30000,
    });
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
    // The message is the small window beside the main one (which is at least 800 × 600).
    const width = (id) => Number(/Geometry: (\d+)x/.exec(xdotool(['getwindowgeometry', id]))?.[1] ?? 0);
    const dialog = await waitFor(() => visibleWindows(next).find((id) => width(id) > 0 && width(id) < 800) || null, {
      what: 'the message window',
      timeoutMs: 60000,
    });
    assert.equal(webProcesses(next).length, 0, 'the page is not loaded in the new program');
    await quitFromMessage(dialog, dirs);
  } finally {
    await endAll(app, dirs);
  }
});
