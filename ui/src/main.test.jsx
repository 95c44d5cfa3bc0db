import { useEffect, useLayoutEffect } from 'react';
import { describe, expect, test, vi } from 'vitest';

const seen = vi.hoisted(() => []);

vi.mock('./app/AppRoot.jsx', () => ({
  default: function FakeRoot() {
    useLayoutEffect(() => {
      seen.push('layout effect');
    }, []);
    useEffect(() => {
      seen.push('effect');
    }, []);
    return <p id="fake-root">studio</p>;
  },
}));

describe('page bootstrap', () => {
  test('the first render and its effects have run once the bundle has been evaluated', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await import('./main.jsx');
    // No task has run since the module was evaluated: what is there now, the bootstrap did by itself.
    expect(document.querySelector('#root #fake-root')?.textContent).toBe('studio');
    // (Twice each in a development build: StrictMode mounts, unmounts and mounts again.)
    expect(new Set(seen)).toEqual(new Set(['layout effect', 'effect']));
  });
});
