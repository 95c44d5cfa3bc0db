// The real X pointer over the page: where the page's viewport lies in the program's X window, and where an
// element's centre is in window coordinates, for `xdotool mousemove --window`.
import { waitFor, xdotool } from './app.mjs';

export function pointerHelpers(app, win) {
  const exec = (script, args) => app.session.execute(script, args);
  let offset = [0, 0];

  // The pointer is moved to two spots and the page says where it felt it.
  async function calibrate() {
    await exec(`if (!window.__qyMoveListening) {
        window.__qyMoveListening = true;
        window.addEventListener('mousemove', (e) => { window.__qyMove = [e.clientX, e.clientY]; }, true);
      }
      return true;`);
    for (const at of [30, 40]) {
      await exec('window.__qyMove = null; return true;');
      xdotool(['mousemove', '--window', win, String(at), String(at)]);
      const felt = await waitFor(() => exec('return window.__qyMove;'), { what: 'the pointer in the page' });
      offset = [at - felt[0], at - felt[1]];
    }
  }

  // The centre of the element `css` (the first visible one) in window coordinates, once it is there, has a
  // size and nothing lies over it.
  async function centre(css, what = css) {
    const at = await waitFor(() => exec(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.getClientRects().length > 0);
       if (!el) return null;
       const r = el.getBoundingClientRect();
       if (r.width === 0 || r.height === 0) return null;
       const x = Math.round(r.left + r.width / 2);
       const y = Math.round(r.top + r.height / 2);
       return el.contains(document.elementFromPoint(x, y)) ? [x, y] : null;`,
      [css],
    ), { what: `${what}, uncovered` });
    return [at[0] + offset[0], at[1] + offset[1]];
  }

  return { calibrate, centre };
}
