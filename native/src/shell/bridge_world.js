// The private half of the page bridge. The shell injects it at document start into a script world of its
// own, in the main frame of the application's own origin only. This world alone has the native message
// handler and the run's token: no page script, and no other frame, can reach either. The page's half
// (bridge_page.js, in the page's world) talks to it through one EventTarget that this half creates and
// hands over before any page script runs; it is never in the document, so nobody else can reach it. The
// shell replaces the placeholders before injecting it.
(() => {
  'use strict';
  if (window.location.origin !== '__QY_ORIGIN__') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quillory;
  if (!handler) return;
  const token = '__QY_TOKEN__';
  const HELLO = 'quillory-bridge-hello';
  const HANDOVER = 'quillory-bridge-channel';
  const ARGS = 0;
  const BYTES = 1;
  const BYTES_MEMBER = 2;
  const { stringify } = JSON;

  // The native side rejects with an Error; the page receives its text.
  const asText = (e) => (e && typeof e === 'object' && 'message' in e ? String(e.message) : String(e));

  const channel = new EventTarget();
  const reply = (id, ok, text) => channel.dispatchEvent(new CustomEvent('answer', { detail: [id, ok, text] }));

  // Bytes go ahead of their call as the body of a POST to the application scheme, with the token in a
  // header (never in an address the page could read); the native side answers with the upload's id, which
  // the message then names. A binary body reaches it whole and at once, where a long text or typed array
  // in the message itself costs far more to carry.
  const upload = (bytes) =>
    fetch('__QY_UPLOAD_URL__', {
      method: 'POST',
      headers: { '__QY_UPLOAD_HEADER__': token, 'Content-Type': 'application/octet-stream' },
      body: bytes,
      cache: 'no-store',
    }).then((r) => (r.ok ? r.text() : Promise.reject(`The shell refused the call's bytes (${r.status})`)));

  // Bodies go one at a time: the next is posted once the call naming the one before has been sent, which
  // the native side answers by taking its bytes at once. So the shell never holds more than one call's
  // bytes from this page, and a cap on what it holds refuses no call however large its bytes.
  let lane = Promise.resolve();

  // A call is a CustomEvent whose detail is [id, cmd, kind, payload]: the payload is the arguments' JSON
  // text (ARGS), the form the native side reads, or the bytes as a Uint8Array (BYTES). A detail from
  // another world reaches this one as a structured clone, our own copy in our own realm, so nothing here
  // runs page code. The answer goes back as [id, ok, text], text being the result's JSON or the error. A
  // call of kind BYTES_MEMBER is [id, cmd, kind, JSON of the other members, key, Uint8Array]: one
  // member's bytes, which the command reads as its array of numbers.
  channel.addEventListener('call', (e) => {
    const call = e.detail;
    if (!Array.isArray(call) || typeof call[0] !== 'number' || typeof call[1] !== 'string') return;
    const id = call[0];
    const post = (message) => {
      let sent;
      try {
        sent = handler.postMessage(message);
      } catch (err) {
        reply(id, false, asText(err));
        return;
      }
      sent.then(
        (text) => reply(id, true, text),
        (err) => reply(id, false, asText(err)),
      );
    };
    // A message is one text (the form native/src/shell/core/call_message.h reads): the main process
    // keeps one value per call in its script heap, where an object would leave one for each member.
    const head = (kind) => token + kind + stringify(call[1]);
    // Plain calls go at once, in the order they came.
    if (call.length === 4 && call[2] === ARGS && typeof call[3] === 'string') {
      post(head(ARGS) + call[3]);
      return;
    }
    let message;
    if (call.length === 4 && call[2] === BYTES && call[3] instanceof Uint8Array)
      message = (ticket) => head(BYTES) + stringify(ticket);
    else if (call.length === 6 && call[2] === BYTES_MEMBER && typeof call[3] === 'string' &&
             typeof call[4] === 'string' && call[5] instanceof Uint8Array)
      message = (ticket) => head(BYTES_MEMBER) + stringify(call[4]) + stringify(ticket) + call[3];
    else return;
    const bytes = call.length === 4 ? call[3] : call[5];
    lane = lane.then(() => upload(bytes).then(
      (ticket) => post(message(ticket)),
      (err) => reply(id, false, asText(err)),
    ));
  });

  // The keys and pointer buttons this page has been handed, for the shell (input.cpp): a click waits until the
  // keys typed before it are in, and a key until the clicks before it are, since WebKit hands keys and the
  // pointer over on queues of their own. Counted before any page script can see them; events a script makes
  // up are not counted. A pointer down and up reach even a disabled control, where a mouse down does not; only
  // the primary button's are counted, as the shell counts them.
  let keysSeen = 0;
  let buttonsSeen = 0;
  const waits = new Set();
  const counted = (e) => {
    if (!e.isTrusted) return;
    if (e.type === 'keydown') keysSeen += 1;
    else if (e.pointerType === 'mouse' && e.button === 0) buttonsSeen += 1;
    else return;
    for (const wait of waits) {
      if (keysSeen >= wait.keys && buttonsSeen >= wait.buttons) wait.done();
      else wait.arm();
    }
  };
  for (const type of ['keydown', 'pointerdown', 'pointerup']) window.addEventListener(type, counted, true);
  // Resolves with [keys, buttons] once both counts reach what was asked and the page has done what those
  // events started, or as they are once two seconds pass with no event coming in: one the page never got. A
  // busy page still taking its keys in, however slowly, is waited for. Done means drawn twice, then
  // a timer and a posted message: the tasks the events' handlers queued (a list's search that follows on a
  // zero timer, a render its scheduler posts as a message) come before ours. One channel serves every wait:
  // WebKit keeps each channel's ports for the page's life.
  const settled = [];
  const settle = new MessageChannel();
  settle.port1.onmessage = () => settled.shift()?.();
  const drawn = (resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
    settled.push(() => resolve([keysSeen, buttonsSeen]));
    settle.port2.postMessage(0);
  }, 0)));
  window.__qyInputSeen = (keys, buttons) => new Promise((resolve) => {
    if (keysSeen >= keys && buttonsSeen >= buttons) {
      drawn(resolve);
      return;
    }
    const wait = {
      keys,
      buttons,
      timer: 0,
      arm: () => {
        clearTimeout(wait.timer);
        wait.timer = setTimeout(wait.done, 2000);
      },
      done: () => {
        waits.delete(wait);
        clearTimeout(wait.timer);
        drawn(resolve);
      },
    };
    wait.arm();
    waits.add(wait);
  });

  // The handover: whichever half starts second completes it, synchronously, during the document-start
  // scripts. The channel rides as the relatedTarget of an event on window (a DOM object, so each world
  // gets its own wrapper of the same target); the page's half cancels the event when it takes it. After
  // that nobody listens, so a page script or a frame that announces itself later gets nothing.
  const offer = () => {
    const event = new MouseEvent(HANDOVER, { relatedTarget: channel, cancelable: true });
    if (window.dispatchEvent(event)) return;
    window.removeEventListener(HELLO, offer, true);
  };
  window.addEventListener(HELLO, offer, true);
  offer();
})();
