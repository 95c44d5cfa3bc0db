// PrimeReact keeps one <style> element per component kind (marked data-primereact-style-id) and writes its
// text again each time any component mounts. WebKit drops and re-parses the sheet on every such write, even
// when the text is unchanged, and then restyles the whole page at the next layout: a dialog mounting a dozen
// components paid for a dozen full restyles. A write of the text the element already holds is skipped; any
// other write, and every other style element, goes through as before.

const MARK = 'data-primereact-style-id';
let installed = false;

export function skipUnchangedPrimeStyleWrites(StyleElement = globalThis.HTMLStyleElement) {
  if (installed || typeof StyleElement !== 'function') return;
  const text = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent');
  if (!text || !text.get || !text.set) return;
  installed = true;
  Object.defineProperty(StyleElement.prototype, 'textContent', {
    configurable: true,
    enumerable: text.enumerable,
    get() {
      return text.get.call(this);
    },
    set(value) {
      if (this.hasAttribute(MARK) && text.get.call(this) === String(value ?? '')) return;
      text.set.call(this, value);
    },
  });
}
