// The page's web processes, for the journeys that end them: finding and killing them, and the studio that
// comes back (in the same program, or in the one it started in its place).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';

import { App, makeHome, waitFor, xdotool } from './app.mjs';
import { pageHelpers } from './page.mjs';
import { attach, programsIn, restartedFrom } from './restart.mjs';

export const PROMPT = 'Tides explained for a harbour pilot';

// Every process below `pid`.
export function descendants(pid) {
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
export function webProcesses(pid) {
  return descendants(pid).filter((p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'WebKitWebProces' && !/\) Z /.test(stat);
    } catch {
      return false;
    }
  });
}

export function gone(pid) {
  try {
    return /\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return true;
  }
}

// Kills the program's web processes (the page's, and any WebKit keeps ready) and waits until they have gone;
// gives their pids.
export async function killPage(app) {
  const victims = await waitFor(() => {
    const found = webProcesses(app.pid);
    return found.length > 0 ? found : null;
  }, { what: "the page's web process", timeoutMs: 120000 });
  for (const pid of victims) process.kill(pid, 'SIGKILL');
  await waitFor(() => victims.every(gone), { what: 'the killed web processes to end' });
  return victims;
}

// The studio is in the window, with its bridge; gives the prompt box's text. `page` is the App or an
// attached driver.
export async function studio(page) {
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
export async function typePromptAndAutosave(app) {
  const { type } = pageHelpers(app);
  await studio(app);
  await type('#prompt-main', PROMPT, { clear: true });
  await waitFor(async () => {
    const r = await app.invoke('recent_session_load');
    return r.ok && r.value && r.value.prompt === PROMPT;
  }, { what: 'the autosave of the prompt', timeoutMs: 60000 });
}

// The web process WebKit starts for the next page: the first of `pid`'s that is not one of `known`, seen
// as soon as it is there; gives { pid, seenAt }.
export async function nextWebProcess(pid, known, what = 'the web process of the page loaded again') {
  const found = await waitFor(() => webProcesses(pid).find((p) => !known.includes(p)), {
    what,
    timeoutMs: 60000,
    intervalMs: 2,
  });
  return { pid: found, seenAt: Date.now() };
}

// Whether a web process holds the socket it tells WebKit its pid on (its fourth argument): true until it
// has told it, false after; null while that cannot be read (within its exec, or gone).
export function pidSocketOpen(pid) {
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
export function ageMs(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const started = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) * 10;
    return Math.round(Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000 - started);
  } catch {
    return -1;
  }
}

export function stopped(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).startsWith('T');
  } catch {
    return false;
  }
}

// Stops a web process as soon as it is seen and kills it, before it has told WebKit its pid. Its arguments
// and descriptors are read once it has stopped: one caught within its exec shows neither yet.
export async function killBeforeItTellsItsPid(pid) {
  process.kill(pid, 'SIGSTOP');
  await waitFor(() => stopped(pid), { what: 'the web process to stop', intervalMs: 2 });
  assert.equal(pidSocketOpen(pid), true, `the process was caught before it told its pid (it started ${ageMs(pid)} ms ago)`);
  process.kill(pid, 'SIGKILL');
}

export const visibleWindows = (pid) => xdotool(['search', '--onlyvisible', '--pid', String(pid)]).trim().split('\n').filter(Boolean);

// The windows the window manager manages for a program, as decimal ids (xdotool's form). A search by pid
// also finds windows no manager handles (a toolkit's own child or offscreen windows), which can never be
// activated.
export function managedWindows(pid) {
  let out = '';
  try {
    out = execFileSync('wmctrl', ['-lp'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return [];
  }
  return out
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((f) => f.length >= 3 && f[2] === String(pid))
    .map((f) => String(parseInt(f[0], 16)));
}

const windowWidth = (id) => Number(/Geometry: (\d+)x/.exec(xdotool(['getwindowgeometry', id]))?.[1] ?? 0);

// The program's "stopped working" message: the small managed window beside the main one (which is at least
// 800 × 600).
export function messageWindow(pid) {
  const visible = visibleWindows(pid);
  return managedWindows(pid).filter((id) => visible.includes(id)).find((id) => {
    const width = windowWidth(id);
    return width > 0 && width < 800;
  }) || null;
}

// Presses "Quit" in the message and waits until no program of the HOME is left.
export async function quitFromMessage(dialog, dirs) {
  // The key goes to whichever window has the focus. A request to activate made while the manager was still
  // taking the window in is dropped: ask again until it is the active one.
  try {
    await waitFor(
      () => {
        if (xdotool(['getactivewindow']).trim() === String(dialog)) return true;
        xdotool(['windowactivate', dialog]);
        return false;
      },
      { what: 'the message to have the focus', intervalMs: 200 },
    );
  } catch (e) {
    const active = xdotool(['getactivewindow']).trim() || 'none';
    const managed = execFileSync('wmctrl', ['-lpG'], { encoding: 'utf8' }).trim().replace(/\n/g, ' | ');
    throw new Error(`${e.message} (message ${dialog}, active ${active}; managed: ${managed})`);
  }
  // The window manager's active window may not have the keyboard yet on a busy machine: the key goes to the
  // message itself.
  xdotool(['windowfocus', '--sync', dialog]);
  xdotool(['key', '--window', dialog, 'Return']);
  await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the program to end on "Quit"', timeoutMs: 60000 });
}

// A program with the prompt typed and autosaved, in a HOME that outlives it (the program may start again).
export async function studioWithPrompt() {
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
export async function studioBack(app, dirs, killed) {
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

export async function endAll(app, dirs, page) {
  await page?.close().catch(() => {});
  await app.quit();
  for (const pid of programsIn(dirs.home)) process.kill(pid, 'SIGTERM');
  await waitFor(() => programsIn(dirs.home).length === 0, { what: 'the programs to end' }).catch(() => {});
  dirs.remove();
}
