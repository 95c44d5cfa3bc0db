// The page bridge, injected at document start into the main frame of the application's own origin.
// The shell replaces the two placeholders before injecting it.
(() => {
  'use strict';
  if (window.__QUILLORY__ || window.location.origin !== '__QY_ORIGIN__') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory;
  if (!handler) return;
  const token = '__QY_TOKEN__';
  const post = handler.postMessage.bind(handler);

  // The native side rejects with a message; the page always receives the text itself.
  const asText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

  function invoke(cmd, args = {}) {
    const message = { cmd: String(cmd), token };
    if (args instanceof ArrayBuffer) message.bytes = Array.from(new Uint8Array(args));
    else if (ArrayBuffer.isView(args))
      message.bytes = Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else message.args = args === undefined ? {} : args;
    // The answer is the result's JSON text.
    return post(message).then(
      (text) => JSON.parse(text),
      (e) => {
        throw asText(e);
      },
    );
  }

  const listeners = new Map(); // event name -> Map(id -> handler)
  const closeHandlers = new Map();
  let nextId = 1;

  function listen(event, handler) {
    const name = String(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(name);
      if (set) set.delete(id);
    });
  }

  function onCloseRequested(handler) {
    const id = nextId++;
    closeHandlers.set(id, handler);
    return Promise.resolve(() => closeHandlers.delete(id));
  }

  function emit(event, payload) {
    const set = listeners.get(String(event));
    if (!set) return;
    for (const [id, h] of [...set]) {
      try {
        h({ event: String(event), id, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  function closeRequested() {
    for (const h of [...closeHandlers.values()]) {
      try {
        const r = h({ event: 'window:close-requested' });
        if (r && typeof r.catch === 'function') r.catch((e) => console.error(e));
      } catch (e) {
        console.error(e);
      }
    }
    return null;
  }

  // Page-visible settings (service addresses), each with its default and its environment override.
  const settings = Object.freeze(__QY_SETTINGS__);

  const convertFileSrc = (path) => '__QY_FILE_ORIGIN__/' + encodeURIComponent(String(path));
  const dragRegionAttribute = 'data-qy-drag-region';

  Object.defineProperty(window, '__QUILLORY__', {
    value: Object.freeze({
      invoke,
      listen,
      onCloseRequested,
      convertFileSrc,
      dragRegionAttribute,
      settings,
      __emit: emit,
      __closeRequested: closeRequested,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });

  // Drag regions: a primary press on an element that itself carries the attribute moves the window; a
  // double click there toggles maximise.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(dragRegionAttribute)) return;
    e.preventDefault();
    invoke(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging').catch(
      () => {},
    );
  });

  // Link opener: links that open a new window, or are clicked with Ctrl or Shift, go to the system's
  // handler when their scheme is one it takes. Registered on window so page handlers run first.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof SVGAElement);
    if (!link) return;
    const href = link instanceof SVGAElement ? link.href.baseVal : link.href;
    if (!href) return;
    const target = link instanceof SVGAElement ? link.target.baseVal : link.target;
    if (target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(href, window.location.href);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => console.error(err));
  });
})();
