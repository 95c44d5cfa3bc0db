// Page helpers shared by journeys: real clicks on elements found by CSS or by their text, typing, dropdown
// picks and waiting for texts. `app` is an App from app.mjs, or a function giving the current one (a journey
// that restarts the program); `onFailure` runs when an element never shows (a screenshot, say).
import { waitFor } from './webdriver.mjs';

export function pageHelpers(app, { timeoutMs = 60000, onFailure } = {}) {
  const current = typeof app === 'function' ? app : () => app;
  const exec = (script, args) => current().session.execute(script, args);

  async function element(css, what = css) {
    try {
      return await waitFor(() => current().session.find(css), { what, timeoutMs });
    } catch (e) {
      await Promise.resolve(onFailure?.()).catch(() => {});
      throw e;
    }
  }

  // Overlays fade out (dialog masks, dropdown panels): a click they intercept is tried again.
  async function click(css) {
    await waitFor(
      async () => {
        try {
          await current().session.click(await element(css));
          return true;
        } catch (e) {
          if (/intercepted|not interactable|stale/.test(e.message)) return false;
          throw e;
        }
      },
      { what: `a click on ${css}`, timeoutMs },
    );
  }

  // Marks the first visible, enabled element under `scope` whose trimmed text is `text`, then clicks it.
  async function clickText(text, scope = 'button') {
    const mark = await waitFor(
      () =>
        exec(
          `const el = [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0]
             && !e.disabled && e.offsetParent !== null);
           if (!el) return null;
           const mark = 'm' + Math.random().toString(36).slice(2);
           el.setAttribute('data-e2e', mark);
           return mark;`,
          [text, scope],
        ),
      { what: `${scope} "${text}"`, timeoutMs },
    );
    await click(`[data-e2e="${mark}"]`);
  }

  async function type(css, text, { clear = false } = {}) {
    const id = await element(css);
    if (clear) await current().session.cmd('POST', `/element/${id}/clear`, {});
    await current().session.sendKeys(id, text);
  }

  // Opens the PrimeReact dropdown whose input has `inputId` and picks the option labelled `label`.
  async function pick(inputId, label) {
    await waitFor(
      () => exec(
        `const box = document.getElementById(arguments[0])?.closest('.p-dropdown');
         if (!box || box.classList.contains('p-disabled')) return false;
         box.setAttribute('data-e2e-dropdown', arguments[0]);
         return true;`,
        [inputId],
      ),
      { what: `dropdown ${inputId}`, timeoutMs },
    );
    await click(`[data-e2e-dropdown="${inputId}"]`);
    // A list in a dialog is no taller than the room above the dialog's buttons: the option is scrolled to
    // within it first, as a person would.
    const option = `li[role="option"][aria-label="${label}"]`;
    await element(option);
    await exec('document.querySelector(arguments[0])?.scrollIntoView({ block: "nearest" }); return true;', [option]);
    await click(option);
    await waitFor(() => exec('return !document.querySelector(".p-dropdown-panel");'), { what: 'the dropdown to close' });
  }

  const bodyText = () => exec('return document.body.innerText;');
  const waitForText = (text, what = `the text "${text}"`) =>
    waitFor(async () => (await bodyText()).includes(text), { what, timeoutMs });

  return { exec, element, click, clickText, type, pick, bodyText, waitForText };
}
