// The page's frame in the real program: stored look in the first frame, the page's own window buttons and
// drag region driving the real window, the native menu's "Settings…", and splitter sizes across restarts.
// Runs under an X server with a window manager (scripts/with-test-env.sh).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { App, buildDir, makeHome, sleep, waitFor, xdotool } from './lib/app.mjs';

const screenshotDir = path.join(buildDir(), 'screenshots');
const APPEARANCE_KEY = 'quillory-desktop-appearance-v1';
const SPLIT_KEY = 'promptstudio-vsplit';

function geometry(win) {
  const out = xdotool(['getwindowgeometry', '--shell', win]);
  const value = (k) => Number((out.match(new RegExp(`^${k}=(-?\\d+)`, 'm')) || [])[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

function windowState(win) {
  try {
    return execFileSync('xprop', ['-id', win, 'WM_STATE', '_NET_WM_STATE'], { encoding: 'utf8' });
  } catch {
    return '';
  }
}

function screenSize() {
  const out = xdotool(['getdisplaygeometry']).trim().split(/\s+/).map(Number);
  return { width: out[0], height: out[1] };
}

// Real pointer input through the X server, as a person would give it.
async function pointerDrag(from, to, { steps = 12 } = {}) {
  xdotool(['mousemove', String(from.x), String(from.y)]);
  await sleep(120);
  xdotool(['mousedown', '1']);
  await sleep(250);
  for (let i = 1; i <= steps; i += 1) {
    const x = Math.round(from.x + ((to.x - from.x) * i) / steps);
    const y = Math.round(from.y + ((to.y - from.y) * i) / steps);
    xdotool(['mousemove', String(x), String(y)]);
    await sleep(30);
  }
  await sleep(150);
  xdotool(['mouseup', '1']);
  await sleep(250);
}

async function doubleClick(at) {
  xdotool(['mousemove', String(at.x), String(at.y)]);
  await sleep(120);
  xdotool(['click', '--repeat', '2', '--delay', '80', '1']);
}

function rectOf(app, css) {
  return app.session.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return { left: r.left, top: r.top, width: r.width, height: r.height };`,
    [css],
  );
}

async function screenPoint(app, win, css, fx = 0.5, fy = 0.5) {
  const r = await rectOf(app, css);
  assert.ok(r, `no element ${css}`);
  const g = geometry(win);
  return { x: Math.round(g.x + r.left + r.width * fx), y: Math.round(g.y + r.top + r.height * fy) };
}

function waitForStudio(app) {
  return waitFor(() => app.session.execute('return !!document.querySelector("header [data-qy-drag-region]") && !!document.querySelector("footer");'), {
    timeoutMs: 60000,
    what: 'the studio frame',
  });
}

// A person's click through the X server: press, hold for a moment, release. A window move started by the
// press would take the release, and the click would never reach the page.
async function pressAndRelease(at, holdMs = 150) {
  xdotool(['mousemove', String(at.x), String(at.y)]);
  await sleep(120);
  xdotool(['mousedown', '1']);
  await sleep(holdMs);
  xdotool(['mouseup', '1']);
}

// A real pointer click on the element's centre.
async function clickAt(app, win, css) {
  const at = await screenPoint(app, win, css);
  xdotool(['mousemove', String(at.x), String(at.y)]);
  await sleep(100);
  xdotool(['click', '1']);
}

function buttonByText(text) {
  return `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(text)})`;
}

function appearanceOnPage(app) {
  return app.session.execute(
    `const root = document.documentElement;
     const links = [...document.querySelectorAll('#prime-theme-css')];
     const sheets = [...document.head.querySelectorAll('link[rel=stylesheet]')];
     const css = (name) => root.style.getPropertyValue(name);
     return {
       theme: root.getAttribute('data-theme'),
       accent: css('--qy-accent'), send: css('--qy-send'), dim: css('--qy-accent-dim'), glow: css('--qy-accent-glow'),
       links: links.length,
       href: links[0] ? links[0].getAttribute('href') : null,
       themeLast: sheets.length >= 2 && sheets[sheets.length - 1].id === 'prime-theme-css',
       themeLoaded: !!(links[0] && links[0].sheet && links[0].sheet.cssRules.length),
       pageBackground: getComputedStyle(document.body).backgroundColor,
       text: getComputedStyle(document.body).color,
     };`,
  );
}

// The real window as the X server shows it.
// WebKit's helper processes outlive the program for a moment and still write into its HOME: wait for
// every process that runs with that HOME to end before removing it.
function processesWithHome(home) {
  const mark = `HOME=${home}\0`;
  return readdirSync('/proc').filter((pid) => {
    if (!/^\d+$/.test(pid)) return false;
    try {
      return readFileSync(`/proc/${pid}/environ`, 'latin1').includes(mark);
    } catch {
      return false;
    }
  });
}

async function removeHome(dirs) {
  await waitFor(() => processesWithHome(dirs.home).length === 0, { timeoutMs: 60000, what: 'the helper processes to end' }).catch(() => {});
  rmSync(dirs.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

async function saveScreenshot(app, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const win = await app.windowId();
  await sleep(300);
  execFileSync('import', ['-window', win, path.join(screenshotDir, name)]);
}

test('the first frame carries the stored theme and accent: dark by default, light after a restart', async () => {
  const dirs = makeHome();
  let app = await App.launch({ dirs, keepHome: true });
  try {
    await waitForStudio(app);
    const dark = await appearanceOnPage(app);
    assert.equal(dark.theme, 'dark');
    assert.deepEqual([dark.accent, dark.send, dark.dim, dark.glow], ['#2dd4bf', '#29c3b0', '#20998a', 'rgba(45,212,191,0.2)']);
    assert.equal(dark.links, 1);
    assert.match(dark.href, /^\/assets\/theme-[\w-]+\.css$/);
    assert.ok(dark.themeLast, 'the theme sheet follows the main style sheet');
    assert.ok(dark.themeLoaded, 'the theme sheet loaded from the embedded assets');
    assert.equal(dark.pageBackground, 'rgb(12, 15, 20)');
    assert.equal(dark.text, 'rgb(232, 237, 245)');
    await saveScreenshot(app, 'studio-dark.png');

    await app.session.execute(`localStorage.setItem(arguments[0], arguments[1]); return true;`, [
      APPEARANCE_KEY,
      JSON.stringify({ mode: 'light', accent: '#f472b6' }),
    ]);
    await app.closeWindow();

    app = await App.launch({ dirs, keepHome: true });
    // Read as soon as the bridge is up, before anything of the studio has loaded.
    const early = await app.session.execute(
      `return { theme: document.documentElement.getAttribute('data-theme'),
                accent: document.documentElement.style.getPropertyValue('--qy-accent') };`,
    );
    assert.equal(early.theme, 'light');
    assert.equal(early.accent, '#f472b6');
    await waitForStudio(app);
    const light = await appearanceOnPage(app);
    assert.equal(light.theme, 'light');
    assert.deepEqual([light.accent, light.send, light.dim, light.glow], ['#f472b6', '#e069a7', '#b05283', 'rgba(244,114,182,0.2)']);
    assert.notEqual(light.href, dark.href);
    assert.equal(light.links, 1);
    assert.ok(light.themeLoaded);
    assert.equal(light.pageBackground, 'rgb(228, 234, 242)');
    assert.equal(light.text, 'rgb(21, 32, 43)');
    await saveScreenshot(app, 'studio-light.png');
  } finally {
    await app.quit();
    await removeHome(dirs);
  }
});

test('the title-bar buttons minimise, maximise and close the real window', async () => {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  try {
    await waitForStudio(app);
    const win = await app.windowId();
    assert.ok(!/MAXIMIZED/.test(windowState(win)), 'a fresh window opens restored');
    const before = geometry(win);
    const screen = screenSize();

    await clickAt(app, win, 'button[aria-label="Maximize"]');
    await waitFor(() => /MAXIMIZED_VERT/.test(windowState(win)) && geometry(win).width === screen.width, {
      what: 'the window to be maximised',
    });
    await clickAt(app, win, 'button[aria-label="Maximize"]');
    await waitFor(() => !/MAXIMIZED/.test(windowState(win)) && geometry(win).width === before.width, {
      what: 'the window to be restored',
    });
    const icon = await app.session.execute(
      `const b = document.querySelector('button[aria-label="Maximize"]');
       return { title: b.title, icon: b.querySelector('i').className };`,
    );
    assert.deepEqual(icon, { title: 'Maximize', icon: 'pi pi-window-maximize' });

    await clickAt(app, win, 'button[aria-label="Minimize"]');
    await waitFor(() => /window state: Iconic/.test(windowState(win)), { what: 'the window to be minimised' });
    execFileSync('wmctrl', ['-i', '-a', win]);
    await waitFor(() => /window state: Normal/.test(windowState(win)), { what: 'the window to come back' });

    await clickAt(app, win, 'button[aria-label="Close"]');
    await waitFor(() => !app.running(), { what: 'the program to end' });
  } finally {
    await app.quit();
    await removeHome(dirs);
  }
});

test('the drag region moves the window, a double click there toggles maximise, header buttons do not drag', async () => {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  try {
    await waitForStudio(app);
    const win = await app.windowId();
    assert.ok(!/MAXIMIZED/.test(windowState(win)), 'a fresh window opens restored, so it can be moved');
    const start = geometry(win);

    // The empty part of the header, right of the logo.
    const empty = await screenPoint(app, win, 'header [data-qy-drag-region]', 0.9, 0.5);
    await pointerDrag(empty, { x: empty.x - 120, y: empty.y + 70 });
    await waitFor(() => geometry(win).x !== start.x, { what: 'the window to move' });
    const moved = geometry(win);
    assert.ok(Math.abs(moved.x - (start.x - 120)) <= 4 && Math.abs(moved.y - (start.y + 70)) <= 4, JSON.stringify({ start, moved }));

    // The logo takes no pointer events, so a press on it lands on the region.
    const logo = await screenPoint(app, win, 'header [data-qy-drag-region] img');
    await pointerDrag(logo, { x: logo.x + 60, y: logo.y + 30 });
    await waitFor(() => geometry(win).x !== moved.x, { what: 'the window to move from the logo' });
    const movedAgain = geometry(win);
    assert.ok(Math.abs(movedAgain.x - (moved.x + 60)) <= 4 && Math.abs(movedAgain.y - (moved.y + 30)) <= 4);

    const settingsButton = await app.session.execute(
      `const b = ${buttonByText('Settings')}; b.dataset.e2e = 'settings'; return true;`,
    );
    assert.ok(settingsButton);
    const onButton = await screenPoint(app, win, '[data-e2e="settings"]');
    await pointerDrag(onButton, { x: onButton.x + 8, y: onButton.y + 3 }, { steps: 4 });
    await sleep(300);
    assert.deepEqual(
      { x: geometry(win).x, y: geometry(win).y },
      { x: movedAgain.x, y: movedAgain.y },
      'pressing a header button does not move the window',
    );
    // The short press on the button still clicked it (so the press did land on the button, and the window
    // stayed put for it): back to the studio for the double-click check.
    await waitFor(() => app.session.execute(`return !!${buttonByText('Back to Prompt Studio')};`),
      { what: 'the press on the header button to open Settings' });
    await app.session.execute(`${buttonByText('Back to Prompt Studio')}.click(); return true;`);
    await waitForStudio(app);

    const emptyNow = await screenPoint(app, win, 'header [data-qy-drag-region]', 0.9, 0.5);
    await doubleClick(emptyNow);
    await waitFor(() => /MAXIMIZED_VERT/.test(windowState(win)), { what: 'a double click to maximise' });
    await waitFor(async () => (await rectOf(app, 'header')).width === screenSize().width, { what: 'the page to fill the screen' });
    const emptyMax = await screenPoint(app, win, 'header [data-qy-drag-region]', 0.9, 0.5);
    await doubleClick(emptyMax);
    await waitFor(() => !/MAXIMIZED/.test(windowState(win)), { what: 'a second double click to restore' });
  } finally {
    await app.quit();
    await removeHome(dirs);
  }
});

test('the native menu "Settings…" switches the view; returning shows the loading screen and a fresh studio', async () => {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  try {
    await waitForStudio(app);
    const win = await app.windowId();
    execFileSync('wmctrl', ['-i', '-a', win]);
    await waitFor(() => xdotool(['getactivewindow']).trim() === win, { what: 'the window to have the focus' });

    // Through the menu itself, with real key input: F10 opens the File menu, its first item is "Settings…".
    xdotool(['key', 'F10']);
    await waitFor(() => app.menuOpen(), { what: 'the menu to open' });
    xdotool(['key', 'Down']);
    await sleep(200);
    xdotool(['key', 'Return']);
    await waitFor(() => app.session.execute(`return !!${buttonByText('Back to Prompt Studio')};`), {
      what: 'the Settings view',
    });
    assert.equal(await app.session.execute('return !!document.querySelector("footer");'), false);

    // The item's key while Settings shows changes nothing.
    xdotool(['key', 'ctrl+comma']);
    await sleep(300);
    assert.equal(await app.session.execute(`return !!${buttonByText('Back to Prompt Studio')};`), true);

    await app.session.execute(
      `window.__qySawLoading = false;
       const seen = () => { if (document.body.textContent.includes('Loading workspace…')) window.__qySawLoading = true; };
       window.__qyObserver = new MutationObserver(seen);
       window.__qyObserver.observe(document.body, { childList: true, subtree: true, characterData: true });
       return true;`,
    );
    await app.session.execute(`${buttonByText('Back to Prompt Studio')}.click(); return true;`);
    await waitForStudio(app);
    assert.equal(await app.session.execute('window.__qyObserver.disconnect(); return window.__qySawLoading;'), true);

    // The header's own "Settings" button goes the same way.
    await app.session.execute(`${buttonByText('Settings')}.click(); return true;`);
    await waitFor(() => app.session.execute(`return !!${buttonByText('Back to Prompt Studio')};`), {
      what: 'the Settings view from the header button',
    });
    await saveScreenshot(app, 'settings-dark.png');
  } finally {
    await app.quit();
    await removeHome(dirs);
  }
});

test('Settings: a real click on the "Prompt Studio" tab goes back to the studio; the strip\'s empty part moves the '
  + 'window', async () => {
  const dirs = makeHome();
  const app = await App.launch({ dirs, keepHome: true });
  // Opens Settings from the header and marks its tab strip and the tab back to the studio.
  const openSettings = async () => {
    await app.session.execute(`${buttonByText('Settings')}.click(); return true;`);
    return waitFor(
      () => app.session.execute(
        `const tab = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Prompt Studio');
         if (!tab) return null;
         tab.dataset.e2e = 'studio-tab';
         tab.parentElement.dataset.e2e = 'tab-strip';
         const marked = (el) => el.hasAttribute('data-qy-drag-region');
         return { strip: marked(tab.parentElement), tab: marked(tab) };`,
      ),
      { what: 'the Settings view with its tab strip' },
    );
  };
  try {
    await waitForStudio(app);
    const win = await app.windowId();
    assert.ok(!/MAXIMIZED/.test(windowState(win)), 'a fresh window opens restored, so it can be moved');
    assert.deepEqual(await openSettings(), { strip: true, tab: false }, 'the strip is a drag region, its tab is not');
    await saveScreenshot(app, 'settings-tab-strip.png');

    // A real click on the tab: the press starts no window move, so the click lands and the studio returns.
    const start = geometry(win);
    await pressAndRelease(await screenPoint(app, win, '[data-e2e="studio-tab"]'));
    await waitForStudio(app);
    assert.deepEqual(geometry(win), start, 'the click moved nothing');

    // The empty part of the strip, right of the tabs, still moves the window.
    await openSettings();
    const empty = await screenPoint(app, win, '[data-e2e="tab-strip"]', 0.9, 0.5);
    await pointerDrag(empty, { x: empty.x - 90, y: empty.y + 60 });
    await waitFor(() => geometry(win).x !== start.x, { what: 'the window to move from the strip' });
    const moved = geometry(win);
    assert.ok(Math.abs(moved.x - (start.x - 90)) <= 4 && Math.abs(moved.y - (start.y + 60)) <= 4,
      JSON.stringify({ start, moved }));
    assert.equal(await app.session.execute('return !!document.querySelector(\'[data-e2e="studio-tab"]\');'), true,
      'a drag on the strip leaves Settings open');
  } finally {
    await app.quit();
    await removeHome(dirs);
  }
});

test('editor splitter sizes survive a restart and never pass the panels\' minimum sizes', async () => {
  const dirs = makeHome();
  let app = await App.launch({ dirs, keepHome: true });
  try {
    await waitForStudio(app);
    assert.equal(await app.session.execute('return localStorage.getItem(arguments[0]);', [SPLIT_KEY]), null,
      'a fresh home holds no splitter sizes');
    const win = await app.windowId();
    const gutter = 'main .p-splitter-vertical > .p-splitter-gutter';
    await waitFor(() => rectOf(app, gutter), { what: 'the editor splitter' });
    const from = await screenPoint(app, win, gutter);
    await pointerDrag(from, { x: from.x, y: from.y + 60 });
    const stored = await waitFor(
      () => app.session.execute('return localStorage.getItem(arguments[0]);', [SPLIT_KEY]),
      { what: 'the stored splitter sizes' },
    );
    const sizes = JSON.parse(stored);
    assert.equal(sizes.length, 2);
    assert.ok(sizes[0] > 58 && sizes[1] < 42, stored);

    // Far past the lower panel's minimum: the splitter stops at 18 %.
    const again = await screenPoint(app, win, gutter);
    await pointerDrag(again, { x: again.x, y: again.y + 2000 }, { steps: 20 });
    const clamped = JSON.parse(await app.session.execute('return localStorage.getItem(arguments[0]);', [SPLIT_KEY]));
    assert.ok(clamped[1] >= 18 && clamped[0] >= 28, JSON.stringify(clamped));

    const heightsBefore = await app.session.execute(
      `const panels = document.querySelectorAll('main .p-splitter-vertical > .p-splitter-panel');
       return [...panels].map((p) => Math.round(p.getBoundingClientRect().height));`,
    );
    await app.closeWindow();

    app = await App.launch({ dirs, keepHome: true });
    await waitForStudio(app);
    await waitFor(() => rectOf(app, gutter), { what: 'the editor splitter after the restart' });
    assert.deepEqual(
      JSON.parse(await app.session.execute('return localStorage.getItem(arguments[0]);', [SPLIT_KEY])),
      clamped,
    );
    const heightsAfter = await waitFor(async () => {
      const h = await app.session.execute(
        `const panels = document.querySelectorAll('main .p-splitter-vertical > .p-splitter-panel');
         return [...panels].map((p) => Math.round(p.getBoundingClientRect().height));`,
      );
      return Math.abs(h[0] - heightsBefore[0]) <= 2 ? h : null;
    }, { what: 'the stored sizes on screen' });
    assert.ok(Math.abs(heightsAfter[1] - heightsBefore[1]) <= 2, JSON.stringify({ heightsBefore, heightsAfter }));
  } finally {
    await app.quit();
    await removeHome(dirs);
  }
});
