// The real X pointer over the program's window: where the page's viewport lies in the window, presses on
// what a function found in the page gives, once nothing lies over it, and window sizes. `app` is an App of
// app.mjs; `win` its X window id.
import { waitFor, xdotool } from './app.mjs';

export function pointerHelpers(app, win) {
  const exec = (script, args) => app.session.execute(script, args);
  let offset = [0, 0];

  function focusWindow() {
    xdotool(['windowactivate', '--sync', win]);
    xdotool(['windowfocus', '--sync', win]);
  }

  // The page records where it last felt the pointer (installed once per page).
  const listen = () => exec(`if (!window.__qyMoveListener) {
      window.__qyMoveListener = true;
      window.addEventListener('mousemove', (e) => { window.__qyMove = [e.clientX, e.clientY]; }, true);
    }
    return true;`);

  // The pointer is moved there and the page says where it felt it. WebKit also sends the page moves of its
  // own after a layout (at the last place it knew), and one may arrive after a move of ours: the offset holds
  // once two moves by uneven steps agree on it, which a late move of the spot before cannot.
  async function calibrate() {
    await listen();
    const spots = [30, 70, 45, 100, 38, 85, 60, 120, 33, 95];
    let last = null;
    for (let i = 0; ; i++) {
      const at = spots[i % spots.length];
      await exec('window.__qyMove = null; return true;');
      xdotool(['mousemove', '--window', win, String(at), String(at)]);
      const felt = await waitFor(() => exec('return window.__qyMove;'), { what: 'the pointer in the page' });
      const now = [at - felt[0], at - felt[1]];
      if (last && now[0] === last[0] && now[1] === last[1]) break;
      if (i >= 20) throw new Error(`the pointer's offset never held: ${last} then ${now}`);
      last = now;
    }
    offset = last;
  }

  async function resize(width, height) {
    await app.resizeViewport(width, height);
    focusWindow();
    await calibrate();
  }

  // The centre of the first element `find` gives (a function source run in the page), whether it is the
  // topmost thing there, whether a disabled button's holder is (a disabled button takes no pointer), whether it
  // or what holds it is still moving (a dialog's opening, a list's), and what lies there; null while there is
  // none or it has no size.
  const locate = (find, args = []) => exec(
    `const el = (${find})(...arguments);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     if (r.width === 0 || r.height === 0) return null;
     const x = Math.round(r.left + r.width / 2);
     const y = Math.round(r.top + r.height / 2);
     const hit = document.elementFromPoint(x, y);
     const name = (e) => e ? e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && typeof e.className === 'string' ? '.' + e.className.trim().split(/\\s+/).join('.') : '') : 'nothing';
     const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect?.target?.contains?.(el)
       && Number.isFinite(a.effect.getComputedTiming().endTime));
     return { x, y, moving, topmost: el.contains(hit), holder: !!el.disabled && hit === el.parentElement,
              lies: 'at ' + x + ',' + y + ' of ' + innerWidth + ' x ' + innerHeight + ' lies ' + name(hit) };`,
    args,
  );

  const pointerAt = (x, y) => exec('const m = window.__qyMove; return !!m && m[0] === arguments[0] && m[1] === arguments[1];',
    [x, y]);

  // Moves the pointer onto what `find` gives, once it is there and nothing lies over it, and waits until the
  // page feels it there, as a hand's would: a pointer that only jumps may press on a tooltip window of the
  // spot it left, which hides on the pointer's arrival.
  async function hover(find, args, what) {
    const at = await placed(() => locate(find, args), (found) => found.topmost, what);
    if (!(await pointerAt(at.x, at.y))) {
      xdotool(['mousemove', '--window', win, String(at.x + offset[0]), String(at.y + offset[1])]);
      try {
        await waitFor(() => pointerAt(at.x, at.y), { what: `the pointer on ${what}` });
      } catch (e) {
        e.message += ` (aimed at ${at.x},${at.y} + offset ${offset}; ${await whereIsThePointer()})`;
        throw e;
      }
    }
    return at;
  }

  // What a failed wait reports: where the page last felt the pointer, where X has it and over which window.
  async function whereIsThePointer() {
    const felt = await exec('return window.__qyMove;').catch((e) => e.message);
    const x = xdotool(['getmouselocation', '--shell']).replace(/\n/g, ' ');
    const geo = xdotool(['getwindowgeometry', win]).replace(/\n/g, ' ');
    return `page felt ${JSON.stringify(felt)}; X: ${x}; window ${geo}`;
  }

  // A real press of the pointer on what `find` gives; `clicks` presses `gapMs` apart.
  async function press(find, args, what, { clicks = 1, gapMs = 0 } = {}) {
    await hover(find, args, what);
    xdotool(clicks > 1 ? ['click', '--repeat', String(clicks), '--delay', String(gapMs), '1'] : ['click', '1']);
  }

  // The centre of the element `css` (the first visible one) in window coordinates, once it is there, has a
  // size and nothing lies over it. A disabled button takes no pointer, so the spot finds what holds it: one
  // that what is typed first enables is aimed at before the typing, as a hand knows where it goes next.
  async function centre(css, what = css) {
    const at = await placed(
      () => locate('(css) => [...document.querySelectorAll(css)].find((e) => e.getClientRects().length > 0)', [css]),
      (found) => found.topmost || found.holder, what);
    return [at.x + offset[0], at.y + offset[1]];
  }

  // Waits for what `look` locates to be `ready` and at rest: no animation moves it, and two looks in a row
  // find it at the same spot. A press aimed while a dialog still opens lands where the control no longer is.
  async function placed(look, ready, what) {
    let last = null;
    let previous = null;
    try {
      return await waitFor(async () => {
        previous = last;
        last = await look();
        return last && ready(last) && !last.moving && previous && previous.x === last.x && previous.y === last.y ? last : null;
      }, { what: `${what}, uncovered and at rest` });
    } catch (e) {
      e.message += ` (${last ? `${last.lies}${last.moving ? ', still moving' : ''}` : 'not there, or no size'})`;
      throw e;
    }
  }

  return { exec, focusWindow, calibrate, resize, locate, hover, press, centre };
}
