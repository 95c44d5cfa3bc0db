import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const outcomes = [];
vi.mock('./invokeAssistant.js', async () => ({
  ...(await vi.importActual('./invokeAssistant.js')),
  invokeAssistant: vi.fn(async () => outcomes.shift()),
}));
const { useAssistantCall } = await import('./AssistantFrame.jsx');

let call;
function Probe() {
  call = useAssistantCall('coach', () => {});
  return null;
}

describe('useAssistantCall: the outcome and credits handling of every assistant dialog', () => {
  let root;
  let container;
  beforeEach(() => {
    container = document.createElement('div');
    root = createRoot(container);
    act(() => root.render(<Probe />));
  });
  afterEach(() => act(() => root.unmount()));

  const run = (outcome, reader = () => null) => act(async () => {
    outcomes.push(outcome);
    await call.run({ operation: 'coach', body: {}, onSuccess: reader, fallback: 'Coach failed.', close: () => {} });
  });

  test.each([
    ['a usable result keeps its credits figure', { kind: 'success', result: {}, creditsBurned: 0.5 }, () => null,
      { error: '', credits: 0.5 }],
    ['a result without a figure shows none', { kind: 'success', result: {} }, () => null, { error: '', credits: null }],
    ['an unusable result shows the reader\'s text and no credits', { kind: 'success', result: {}, creditsBurned: 2 },
      () => 'Nothing usable.', { error: 'Nothing usable.', credits: null }],
    ['an error outcome shows its message', { kind: 'error', message: 'Insufficient credits' }, () => null,
      { error: 'Insufficient credits', credits: null }],
  ])('%s', async (_, outcome, reader, expected) => {
    await run(outcome, reader);
    expect({ error: call.error, credits: call.credits }).toEqual(expected);
    expect(call.busy).toBe(false);
  });

  test('a reset (the dialog closed) clears the figure', async () => {
    await run({ kind: 'success', result: {}, creditsBurned: 1 });
    act(() => call.reset());
    expect(call.credits).toBe(null);
  });
});
