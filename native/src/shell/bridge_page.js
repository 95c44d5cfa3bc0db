// The page's half of the bridge, injected at document start into the page's own world of the main frame of
// the application's own origin: it defines window.__QUILLORY__. It holds no secret: calls go through a
// private channel to the other half (bridge_world.js), which alone can reach the native side. The shell
// replaces the placeholders before injecting it.
(() => {
  'use strict';
  if (window.__QUILLORY__ || window.location.origin !== '__QY_ORIGIN__') return;

  // Every built-in used after start-up is taken now, before any page script can replace or wrap it, and is
  // called through Reflect.apply, never through a method the page can reach.
  const { apply, getPrototypeOf } = Reflect;
  const { create, defineProperty, freeze, getOwnPropertyDescriptor } = Object;
  const getter = (proto, name) => getOwnPropertyDescriptor(proto, name).get;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEventCtor = CustomEvent;
  const eventDetail = getter(CustomEvent.prototype, 'detail');
  const relatedTarget = getter(MouseEvent.prototype, 'relatedTarget');
  const { parse, stringify } = JSON;
  const toString = String;
  const PromiseCtor = Promise;
  const promiseResolve = Promise.resolve;
  const resolved = (value) => apply(promiseResolve, PromiseCtor, [value]);
  const encode = encodeURIComponent;
  const logError = console.error;
  const Uint8ArrayCtor = Uint8Array;
  const sliceBytes = Uint8Array.prototype.slice;
  const bufferByteLength = getter(ArrayBuffer.prototype, 'byteLength');
  const TypedArrayProto = getPrototypeOf(Uint8Array.prototype);
  const typedArrayKind = getter(TypedArrayProto, Symbol.toStringTag);
  const viewBuffer = getter(TypedArrayProto, 'buffer');
  const viewOffset = getter(TypedArrayProto, 'byteOffset');
  const viewLength = getter(TypedArrayProto, 'byteLength');
  const dataViewBuffer = getter(DataView.prototype, 'buffer');
  const dataViewOffset = getter(DataView.prototype, 'byteOffset');
  const dataViewLength = getter(DataView.prototype, 'byteLength');
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const keysOf = Object.keys;
  const ObjectProto = Object.prototype;

  const HELLO = 'quillory-bridge-hello';
  const HANDOVER = 'quillory-bridge-channel';
  const ARGS = 0;
  const BYTES = 1;
  const BYTES_MEMBER = 2;
  // Shorter arrays are cheap enough as JSON.
  const BYTE_MEMBER_MIN = 1024;

  // The native side rejects with a message; the page always receives the text itself.
  const asText = (e) => (e && typeof e === 'object' && 'message' in e ? toString(e.message) : toString(e));

  // A Uint8Array over the bytes of an ArrayBuffer, typed array or DataView; null for anything else. The
  // brand checks are the built-in getters themselves, which throw on anything that is not theirs.
  function bytesOf(value) {
    if (value === null || typeof value !== 'object') return null;
    try {
      apply(bufferByteLength, value, []);
      return new Uint8ArrayCtor(value);
    } catch {}
    if (!isView(value)) return null;
    try {
      return new Uint8ArrayCtor(
        apply(viewBuffer, value, []),
        apply(viewOffset, value, []),
        apply(viewLength, value, []),
      );
    } catch {}
    return new Uint8ArrayCtor(
      apply(dataViewBuffer, value, []),
      apply(dataViewOffset, value, []),
      apply(dataViewLength, value, []),
    );
  }

  // A Uint8Array that is the value's own copy of the bytes of a Uint8Array (the brand as the built-in
  // getter tells it), cut to its view when it covers part of a larger buffer; null for anything else.
  function ownBytes(value) {
    if (value === null || typeof value !== 'object' || apply(typedArrayKind, value, []) !== 'Uint8Array') return null;
    const whole = apply(viewOffset, value, []) === 0 &&
      apply(viewLength, value, []) === apply(bufferByteLength, apply(viewBuffer, value, []), []);
    return whole ? value : apply(sliceBytes, value, []);
  }

  // The first top-level member of a plain argument object that holds bytes for the native side, as
  // [key, bytes, the other members]; null when there is none. That is a Uint8Array, or a long array of
  // whole numbers 0 to 255 (the bytes of write_bytes_to_downloads); either way the command reads the
  // member as its array of numbers. A megabyte as JSON numbers costs the page a long stringify and the
  // native side a long parse; as a binary body beside the other members' JSON it costs neither.
  function byteMember(args) {
    if (args === null || typeof args !== 'object' || isArray(args) || getPrototypeOf(args) !== ObjectProto) return null;
    if ('toJSON' in args) return null;
    const keys = keysOf(args);
    for (let k = 0; k < keys.length; k += 1) {
      const list = args[keys[k]];
      let bytes = ownBytes(list);
      if (!bytes) {
        if (!isArray(list) || list.length < BYTE_MEMBER_MIN) continue;
        const n = list.length;
        bytes = new Uint8ArrayCtor(n);
        for (let i = 0; i < n; i += 1) {
          const v = list[i];
          if (typeof v !== 'number' || (v & 255) !== v) return null;
          bytes[i] = v;
        }
      }
      const rest = create(null);
      for (let j = 0; j < keys.length; j += 1) {
        if (j !== k) defineProperty(rest, keys[j], { value: args[keys[j]], enumerable: true, writable: true, configurable: true });
      }
      return [keys[k], bytes, rest];
    }
    return null;
  }

  // Calls waiting for their answer: id -> [resolve, reject]. No prototype, so no page setter sees them.
  const pending = create(null);
  let nextCallId = 1;
  let channel = null;

  function answer(e) {
    const reply = apply(eventDetail, e, []);
    if (!reply || typeof reply !== 'object') return;
    const waiting = pending[reply[0]];
    if (!waiting) return;
    delete pending[reply[0]];
    if (reply[1] !== true) {
      waiting[1](toString(reply[2]));
      return;
    }
    // The answer is the result's JSON text.
    let value;
    try {
      value = parse(reply[2]);
    } catch (err) {
      waiting[1](asText(err));
      return;
    }
    waiting[0](value);
  }

  // The handover (see bridge_world.js): take the first channel offered, then stop listening.
  const take = (e) => {
    const target = apply(relatedTarget, e, []);
    if (channel || !target) return;
    channel = target;
    e.preventDefault();
    window.removeEventListener(HANDOVER, take, true);
    channel.addEventListener('answer', answer);
  };
  window.addEventListener(HANDOVER, take, true);
  window.dispatchEvent(new Event(HELLO));

  // Only texts, numbers and Uint8Arrays (copied by the structured clone, which reads no page accessor)
  // cross to the other half, in an array (its own elements, nothing inherited) and an event init without
  // a prototype: no page accessor is consulted on the way.
  function send(call) {
    const init = create(null);
    init.detail = call;
    apply(dispatch, channel, [new CustomEventCtor('call', init)]);
  }

  function invoke(cmd, args = {}) {
    return new PromiseCtor((resolve, reject) => {
      if (!channel) {
        reject('The shell bridge is not connected');
        return;
      }
      const id = nextCallId++;
      try {
        const raw = bytesOf(args);
        const bytes = raw && ownBytes(raw);
        const member = bytes ? null : byteMember(args);
        // The arguments as JSON text, the form the native side reads; bytes as a Uint8Array.
        let call;
        if (bytes) call = [id, toString(cmd), BYTES, bytes];
        else if (member) call = [id, toString(cmd), BYTES_MEMBER, stringify(member[2]), member[0], member[1]];
        else call = [id, toString(cmd), ARGS, stringify(args) ?? 'null'];
        pending[id] = [resolve, reject];
        send(call);
      } catch (err) {
        delete pending[id];
        reject(asText(err));
      }
    });
  }

  const listeners = new Map(); // event name -> Map(id -> handler)
  const closeHandlers = new Map();
  let nextId = 1;

  function listen(event, handler) {
    const name = toString(event);
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return resolved(() => {
      const set = listeners.get(name);
      if (set) set.delete(id);
    });
  }

  function onCloseRequested(handler) {
    const id = nextId++;
    closeHandlers.set(id, handler);
    return resolved(() => closeHandlers.delete(id));
  }

  function emit(event, payload) {
    const name = toString(event);
    const set = listeners.get(name);
    if (!set) return;
    for (const [id, h] of [...set]) {
      try {
        h({ event: name, id, payload });
      } catch (e) {
        logError(e);
      }
    }
  }

  function closeRequested() {
    for (const h of [...closeHandlers.values()]) {
      try {
        const r = h({ event: 'window:close-requested' });
        if (r && typeof r.catch === 'function') r.catch((e) => logError(e));
      } catch (e) {
        logError(e);
      }
    }
    return null;
  }

  // Page-visible settings (service addresses), each with its default and its environment override.
  const settings = freeze(__QY_SETTINGS__);

  const convertFileSrc = (path) => '__QY_FILE_ORIGIN__/' + encode(toString(path));
  const dragRegionAttribute = 'data-qy-drag-region';

  defineProperty(window, '__QUILLORY__', {
    value: freeze({
      invoke,
      // A Uint8Array argument, or member of the arguments, travels as binary bytes, which the command
      // reads as their array of numbers: callers need not build the array.
      carriesBytes: true,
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
    invoke('plugin:opener|open_url', { url: url.href }).catch((err) => logError(err));
  });
})();
