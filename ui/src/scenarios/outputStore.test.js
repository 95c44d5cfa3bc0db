import { describe, expect, test, vi } from 'vitest';
import { decodeDataUrl, restoreRunOutputs, saveRunOutputs } from './outputStore.js';
import { carriesBytes, invoke as bridgeInvoke } from '../bridge/index.js';

const UUID = '3f1c2a9e-8b7d-4c6e-9a21-5d4f3b2e1a0c';
const PNG_B64 = 'iVBORw0KGgo=';

describe('decodeDataUrl', () => {
  test.each([
    [`data:image/png;base64,${PNG_B64}`, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
    [`DATA:IMAGE/PNG;BASE64,${PNG_B64}`, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
    ['data:;base64,AAEC\n /w==', [0, 1, 2, 255]],
  ])('%j', (url, bytes) => {
    expect([...decodeDataUrl(url)]).toEqual(bytes);
  });
  test.each([
    'data:image/png,plain',
    'data:image/png;base64,',
    'data:a;b;base64,AAAA',
    'https://x/y.png',
    'data:image/png;base64,@@@@',
  ])('%j is refused', (url) => {
    expect(() => decodeDataUrl(url)).toThrow('Invalid data URL (expected base64)');
  });
});

// The native side's path rule, as the store applies it.
function fakeStore({ failDownloads = false } = {}) {
  const calls = [];
  const files = new Map();
  const refused = (p) => p === '' || p.startsWith('/') || p.includes('..');
  return {
    calls,
    files,
    now: () => new Date('2026-01-02T03:04:05.678Z'),
    async invoke(cmd, args) {
      calls.push([cmd, args]);
      if (refused(args.relativePath)) throw 'Invalid relative path';
      if (cmd === 'download_url_to_downloads') {
        if (failDownloads) throw `HTTP 404 Not Found from ${args.url}`;
        files.set(args.relativePath, args.url);
      } else {
        files.set(args.relativePath, args.bytes);
      }
      return args.relativePath;
    },
  };
}

const label = (key) => `L:${key}`;
const KEY = `${UUID}::gpt-4o`;

describe('saveRunOutputs', () => {
  test('a data image and a web image of one job land as asset_0.png and asset_1.webp; sourceUrl only for the web one, '
    + 'and the text names the file instead of repeating its bytes', async () => {
    const io = fakeStore();
    const jobs = [{
      key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', latencyMs: 12,
      outputText: `url: data:image/png;base64,${PNG_B64}\nurl: https://cdn.example/a/b/pic.webp?x=1`,
      outputAssets: [
        { type: 'image', url: `data:image/png;base64,${PNG_B64}` },
        { type: 'image', url: 'https://cdn.example/a/b/pic.webp?x=1' },
      ],
    }];
    const { snapshot, failed } = await saveRunOutputs(UUID, jobs, label, io);
    const folder = `scenarios/${UUID}/${UUID}_gpt-4o`;
    expect(failed).toBe(0);
    expect(snapshot).toEqual({
      savedAt: '2026-01-02T03:04:05.678Z',
      runs: [{
        modelKey: KEY, providerId: UUID, modelId: 'gpt-4o', displayLabel: `L:${KEY}`, status: 'completed',
        outputText: `url: (saved to ${folder}/asset_0.png)\nurl: https://cdn.example/a/b/pic.webp?x=1`, latencyMs: 12,
        assets: [
          { type: 'image', relativePath: `${folder}/asset_0.png`, fileName: 'output-1.png' },
          { type: 'image', relativePath: `${folder}/asset_1.webp`, fileName: 'pic.webp', sourceUrl: 'https://cdn.example/a/b/pic.webp?x=1' },
        ],
      }],
    });
    expect(io.files.get(`${folder}/asset_0.png`)).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  });

  test('two variants of one model never share a file, and a refused path drops only its output', async () => {
    const io = fakeStore();
    const asset = { type: 'image', url: 'https://cdn.example/out.png' };
    const jobs = [
      { key: KEY, providerId: UUID, modelId: 'gpt-4o', variantId: 'v1', status: 'completed', outputText: '', outputAssets: [asset] },
      { key: KEY, providerId: UUID, modelId: 'gpt-4o', variantId: 'v2', status: 'completed', outputText: '', outputAssets: [asset] },
      { key: `${UUID}::..`, providerId: UUID, modelId: '..', status: 'completed', outputText: '', outputAssets: [asset] },
      { key: 'k', providerId: 'p', modelId: 'm', status: 'failed', error: 'boom', eval: { passed: true } },
      { key: 'r', providerId: 'p', modelId: 'r', status: 'running' },
    ];
    const { snapshot, failed } = await saveRunOutputs(UUID, jobs, label, io);
    const paths = snapshot.runs.map((r) => r.assets.map((a) => a.relativePath));
    const folder = `scenarios/${UUID}/${UUID}_gpt-4o`;
    expect(paths).toEqual([[`${folder}/asset_0.png`], [`${folder}/asset_0_2.png`], [], []]);
    expect(failed).toBe(1);
    expect(snapshot.runs[3]).toEqual({
      modelKey: 'k', providerId: 'p', modelId: 'm', displayLabel: 'L:k', status: 'failed', error: 'boom', assets: [],
    });
  });

  test('outputs restored from the scenario keep their saved files: nothing is fetched, no path is reused', async () => {
    const io = fakeStore();
    const folder = `scenarios/${UUID}/${UUID}_gpt-4o`;
    const jobs = [
      { key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: '',
        outputAssets: [{ type: 'image', url: 'qyfile://localhost/%2Fx', savedPath: `${folder}/asset_0.png`, fileName: 'out.png', sourceUrl: 'https://cdn.example/out.png' }] },
      { key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: '',
        outputAssets: [{ type: 'image', url: 'https://cdn.example/new.png' }] },
    ];
    const { snapshot } = await saveRunOutputs(UUID, jobs, label, io);
    expect(io.calls.map(([cmd, a]) => [cmd, a.relativePath])).toEqual([['download_url_to_downloads', `${folder}/asset_0_2.png`]]);
    expect(snapshot.runs[0].assets).toEqual([
      { type: 'image', relativePath: `${folder}/asset_0.png`, fileName: 'out.png', sourceUrl: 'https://cdn.example/out.png' },
    ]);
  });

  test('no completed or failed job gives no snapshot', async () => {
    const { snapshot } = await saveRunOutputs(UUID, [{ key: KEY, status: 'running' }], label, fakeStore());
    expect(snapshot).toBeNull();
  });

  test('a failed download or a bad data address leaves that output out and counts it', async () => {
    const io = fakeStore({ failDownloads: true });
    const jobs = [{ key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: '',
      outputAssets: [{ type: 'image', url: 'https://x/y.png' }, { type: 'image', url: 'data:image/png,notbase64' },
        { type: 'image', url: 'blob:whatever' }] }];
    const { snapshot, failed } = await saveRunOutputs(UUID, jobs, label, io);
    expect(snapshot.runs[0].assets).toEqual([]);
    expect(failed).toBe(2);
  });
});

describe('saveRunOutputs, several writes at once', () => {
  const DATA = `data:image/png;base64,${PNG_B64}`;
  const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

  // Answers out of order (later calls sooner), fails the first write to each path of `failOnce`, and
  // notes how many writes were under way at most.
  function slowStore(failOnce = []) {
    const files = new Map();
    const failing = new Set(failOnce);
    let running = 0;
    let count = 0;
    const store = {
      files,
      maxRunning: 0,
      writes: 0,
      now: () => new Date('2026-01-02T03:04:05.678Z'),
      async invoke(cmd, args) {
        running += 1;
        store.maxRunning = Math.max(store.maxRunning, running);
        count += 1;
        await new Promise((r) => setTimeout(r, Math.max(0, 8 - count)));
        running -= 1;
        store.writes += 1;
        if (failing.delete(args.relativePath)) throw 'Invalid relative path';
        if (files.has(args.relativePath)) throw `written twice: ${args.relativePath}`;
        files.set(args.relativePath, args.bytes);
        return args.relativePath;
      },
    };
    return store;
  }

  const variant = (v) => ({ key: KEY, providerId: UUID, modelId: 'gpt-4o', variantId: v, status: 'completed',
    outputText: `a ${DATA}`, outputAssets: [{ type: 'image', url: DATA }, { type: 'image', url: DATA }] });

  test('with no failure the outputs of one model take the paths one write after another gives, a few writes at once', async () => {
    const folder = `scenarios/${UUID}/${UUID}_gpt-4o`;
    const other = `scenarios/${UUID}/p_m`;
    const io = slowStore();
    const jobs = [variant('v1'), variant('v2'),
      { key: 'p::m', providerId: 'p', modelId: 'm', status: 'completed', outputText: '',
        outputAssets: [0, 1, 2].map(() => ({ type: 'image', url: DATA })) },
      variant('v3')];
    const { snapshot, failed } = await saveRunOutputs(UUID, jobs, label, io);
    expect(failed).toBe(0);
    expect(snapshot.runs.map((r) => r.assets.map((a) => a.relativePath))).toEqual([
      [`${folder}/asset_0.png`, `${folder}/asset_1.png`],
      [`${folder}/asset_0_2.png`, `${folder}/asset_1_2.png`],
      [`${other}/asset_0.png`, `${other}/asset_1.png`, `${other}/asset_2.png`],
      [`${folder}/asset_0_3.png`, `${folder}/asset_1_3.png`],
    ]);
    expect(snapshot.runs.map((r) => r.outputText)).toEqual([
      `a (saved to ${folder}/asset_0.png)`, `a (saved to ${folder}/asset_0_2.png)`, '', `a (saved to ${folder}/asset_0_3.png)`,
    ]);
    expect(io.files.size).toBe(9);
    for (const bytes of io.files.values()) expect(bytes).toEqual(PNG);
    expect(io.maxRunning).toBeGreaterThan(1);
    expect(io.maxRunning).toBeLessThanOrEqual(4);
  });

  test('a failed write leaves its output out; the others land on paths of their own, none written twice', async () => {
    const folder = `scenarios/${UUID}/${UUID}_gpt-4o`;
    const io = slowStore([`${folder}/asset_0.png`, `${folder}/asset_1_2.png`]);
    const { snapshot, failed } = await saveRunOutputs(UUID, ['v1', 'v2', 'v3', 'v4'].map(variant), label, io);
    expect(failed).toBe(2);
    const paths = snapshot.runs.flatMap((r) => r.assets.map((a) => a.relativePath));
    expect(paths).toHaveLength(6);
    expect(new Set(paths).size).toBe(6);
    expect([...io.files.keys()].sort()).toEqual([...paths].sort());
    expect(io.writes).toBe(8);
    for (const r of snapshot.runs) {
      if (r.assets.length > 0) expect(r.outputText).toBe(`a (saved to ${r.assets[0].relativePath})`);
    }
  });

  test("through the shell's bridge the bytes go as a Uint8Array, which it carries as their array of numbers", async () => {
    const calls = [];
    window.__QUILLORY__ = { carriesBytes: true, invoke: async (cmd, args) => { calls.push([cmd, args]); return args.relativePath; } };
    try {
      const jobs = [{ key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: '',
        outputAssets: [{ type: 'image', url: DATA }] }];
      const { failed } = await saveRunOutputs(UUID, jobs, label,
        { invoke: bridgeInvoke, carriesBytes: carriesBytes(), now: () => new Date(0) });
      expect(failed).toBe(0);
      expect(calls).toHaveLength(1);
      expect(calls[0][1].bytes).toBeInstanceOf(Uint8Array);
      expect([...calls[0][1].bytes]).toEqual(PNG);
    } finally {
      delete window.__QUILLORY__;
    }
  });

  // The form follows what the bridge says of itself, not which function is called.
  test.each([
    ['a bridge that carries bytes, called through a wrapper', { carriesBytes: true }, true, 'Uint8Array'],
    ['a bridge that does not say so', {}, false, 'Array'],
    ['a bridge that says so in another type', { carriesBytes: 'yes' }, false, 'Array'],
  ])('%s', async (_, extra, says, form) => {
    const calls = [];
    window.__QUILLORY__ = { ...extra, invoke: async (cmd, args) => { calls.push(args); return args.relativePath; } };
    try {
      expect(carriesBytes()).toBe(says);
      const jobs = [{ key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: '',
        outputAssets: [{ type: 'image', url: DATA }] }];
      const io = { invoke: (cmd, args) => bridgeInvoke(cmd, args), carriesBytes: carriesBytes(), now: () => new Date(0) };
      expect((await saveRunOutputs(UUID, jobs, label, io)).failed).toBe(0);
      expect(calls[0].bytes.constructor.name).toBe(form);
      expect([...calls[0].bytes]).toEqual(PNG);
    } finally {
      delete window.__QUILLORY__;
    }
  });
});

// Where the page can start a worker, data addresses are decoded there; a worker that breaks leaves the
// decoding to the page, and the save is the same either way.
describe('saveRunOutputs with a decode worker', () => {
  const GOOD = `data:image/png;base64,${PNG_B64}`;
  const PNG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
  // A stand-in for the worker: the real handler's answers, given later; `breakAt` fails the n-th message.
  const fakeWorker = (breakAt, started) => class {
    constructor() {
      started.push(this);
      this.seen = 0;
    }
    postMessage(data) {
      this.seen += 1;
      if (this.seen === breakAt) {
        setTimeout(() => this.onerror({ preventDefault() {} }), 0);
        return;
      }
      setTimeout(async () => {
        const { decodeDataUrl } = await import('./dataUrl.js');
        let bytes;
        try {
          bytes = decodeDataUrl(data.url);
        } catch {
          this.onmessage({ data: { id: data.id } });
          return;
        }
        this.onmessage({ data: { id: data.id, bytes } });
      }, 0);
    }
    terminate() {
      this.terminated = true;
    }
  };

  test.each([
    ['a worker that decodes', 0],
    ['a worker that breaks at once', 1],
    ['a worker that breaks on its second address', 2],
  ])('%s: the good addresses are written with their bytes, the bad one is left out', async (_, breakAt) => {
    const started = [];
    vi.resetModules();
    vi.stubGlobal('Worker', fakeWorker(breakAt, started));
    try {
      const store = await import('./outputStore.js');
      const written = new Map();
      const io = { now: () => new Date(0), invoke: async (cmd, args) => { written.set(args.relativePath, [...args.bytes]); return args.relativePath; } };
      const jobs = [{ key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: '',
        outputAssets: [GOOD, 'data:image/png;base64,@@', GOOD, GOOD].map((url) => ({ type: 'image', url })) }];
      const { snapshot, failed } = await store.saveRunOutputs(UUID, jobs, label, io);
      expect(failed).toBe(1);
      expect(snapshot.runs[0].assets.map((a) => a.relativePath.split('/').pop())).toEqual(['asset_0.png', 'asset_2.png', 'asset_3.png']);
      expect([...written.values()]).toEqual([PNG, PNG, PNG]);
      expect(started).toHaveLength(1);
      expect(started[0].terminated === true).toBe(breakAt > 0);
    } finally {
      vi.unstubAllGlobals();
      vi.resetModules();
    }
  });
});

describe('restoreRunOutputs', () => {
  test('saved files come back as local-file addresses; a missing one is counted and left out', async () => {
    const io = {
      async invoke(cmd, { relativePath }) {
        if (relativePath.endsWith('gone.png')) throw `Missing file: ${relativePath}`;
        return `/data/downloads/${relativePath}`;
      },
      fileUrl: (p) => `qyfile://localhost/${encodeURIComponent(p)}`,
    };
    const snapshot = {
      savedAt: 'x',
      runs: [
        { modelKey: KEY, providerId: UUID, modelId: 'gpt-4o', displayLabel: 'L', status: 'completed', outputText: 't', latencyMs: 5,
          assets: [{ type: 'image', relativePath: 'a/ok.png', fileName: 'ok.png' }, { type: 'image', relativePath: 'a/gone.png', fileName: 'gone.png' }] },
        { modelKey: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: 'only text', assets: [] },
        { modelKey: 'k', providerId: 'p', modelId: 'm', status: 'failed', error: 'boom', assets: [] },
      ],
    };
    const { jobs, missing } = await restoreRunOutputs(snapshot, io);
    expect(missing).toBe(1);
    expect(jobs).toEqual([
      { key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: 't', latencyMs: 5,
        outputAssets: [{ type: 'image', url: `qyfile://localhost/${encodeURIComponent('/data/downloads/a/ok.png')}`, savedPath: 'a/ok.png', fileName: 'ok.png' }] },
      { key: KEY, providerId: UUID, modelId: 'gpt-4o', status: 'completed', outputText: 'only text' },
      { key: 'k', providerId: 'p', modelId: 'm', status: 'failed', error: 'boom' },
    ]);
  });
});
