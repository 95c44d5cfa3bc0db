import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import useRun from './useRun.js';
import { StudioStoreProvider } from './studioStore.jsx';
import { ToastContext } from '../shared/toast.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

// The studio as the run reads it; `selectedModels` is what a restored session may bring.
const studioWith = (selectedModels) => ({
  selectedModels,
  variants: [{ id: 'v1', label: 'v1', text: 'Hello' }],
  placeholderValues: {},
  modelParameters: '{}',
  slots: [],
  attachmentPaths: {},
  ensureSlotFiles: async () => ({}),
  providers: [{ id: 'p', name: 'P', provider_kind: 'openai' }],
});

const settle = () => act(async () => { await new Promise((r) => setTimeout(r, 80)); });

describe('useRun', () => {
  let container;
  let root;
  let run;
  let studio;
  let toasts;
  let chats;

  function RunHook() {
    run = useRun();
    return null;
  }
  const toast = { show: (severity, summary, detail) => toasts.push({ severity, summary, detail }) };
  function Harness() {
    return (
      <StudioStoreProvider>
        <ToastContext.Provider value={toast}>
          <RunHook />
        </ToastContext.Provider>
      </StudioStoreProvider>
    );
  }

  beforeEach(() => {
    toasts = [];
    chats = [];
    window.__QUILLORY__ = {
      invoke(cmd, args) {
        if (cmd !== 'chat_completion_invoke') return Promise.reject(`Command ${cmd} not found`);
        chats.push(args.input);
        return Promise.resolve({ text: 'ok', latency_ms: 1 });
      },
    };
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<Harness />));
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    delete window.__QUILLORY__;
  });

  test.each([
    ['a selected key without "::"', () => studioWith(['no-separator']), 'Invalid model key: no-separator'],
    ['a studio whose prompt variants cannot be read', () => ({ ...studioWith(['p::m']), variants: null }), ''],
  ])('%s fails with an error toast and leaves Run usable', async (_, broken, detail) => {
    studio = broken();
    await act(async () => { await run.startRun(studio); });
    await settle();
    expect(toasts.map((t) => [t.severity, t.summary])).toEqual([['error', 'Run']]);
    if (detail) expect(toasts[0].detail).toBe(detail);
    expect(run.isExecuting()).toBe(false);
    expect(chats).toHaveLength(0);

    studio = studioWith(['p::m']);
    await act(async () => { await run.startRun(studio); });
    await settle();
    expect(chats.map((c) => c.modelId)).toEqual(['m']);
    expect(run.getJobs().map((j) => j.status)).toEqual(['completed']);
    expect(run.isExecuting()).toBe(false);
  });
});
