// Page helpers shared by journeys: real clicks on elements found by CSS or by their text, typing, and waiting
// for texts. `app` is an App from app.mjs.
import { waitFor } from './webdriver.mjs';

export function pageHelpers(app, { timeoutMs = 15000 } = {}) {
  const exec = (script, args) => app.session.execute(script, args);

  const element = (css, what = css) => waitFor(() => app.session.find(css), { what, timeoutMs });

  // Overlays fade out (dialog masks, dropdown panels): a click they intercept is tried again.
  async function click(css) {
    await waitFor(
      async () => {
        try {
          await app.session.click(await element(css));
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

  async function type(css, text) {
    await app.session.sendKeys(await element(css), text);
  }

  const bodyText = () => exec('return document.body.innerText;');
  const waitForText = (text, what = `the text "${text}"`) =>
    waitFor(async () => (await bodyText()).includes(text), { what, timeoutMs });

  return { exec, element, click, clickText, type, bodyText, waitForText };
}
