import { afterEach, beforeEach, expect, test, vi } from 'vitest';

// The worker's handler, run here with a stand-in for the worker's global.
let posted;
beforeEach(() => {
  posted = [];
  vi.stubGlobal('self', { postMessage: (data, transfer) => posted.push([data, transfer]) });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

test.each([
  ['a base64 address', 'data:image/png;base64,AAEC/w==', [0, 1, 2, 255]],
  ['line breaks in the text', 'data:x;base64,AA\nEC', [0, 1, 2]],
  ['not base64', 'data:image/png,AAEC', null],
  ['no data at all', 'data:;base64,', null],
  ['not a data address', 'https://x/y.png', null],
])('the decode worker answers for %s', async (_, url, bytes) => {
  await import('./decodeWorker.js');
  self.onmessage({ data: { id: 7, url } });
  expect(posted).toHaveLength(1);
  const [data, transfer] = posted[0];
  if (bytes === null) {
    expect(data).toEqual({ id: 7 });
    return;
  }
  expect(data.id).toBe(7);
  expect([...data.bytes]).toEqual(bytes);
  // Moved, not copied.
  expect(transfer).toEqual([data.bytes.buffer]);
});
