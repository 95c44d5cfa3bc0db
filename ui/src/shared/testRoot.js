// For page tests: a React root in a fresh container for each test of the file, unmounted and removed after it.
// `page.root` and `page.container` are the current test's.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach } from 'vitest';

export function testRoot() {
  const page = { root: null, container: null };
  beforeEach(() => {
    page.container = document.createElement('div');
    document.body.appendChild(page.container);
    page.root = createRoot(page.container);
  });
  afterEach(() => {
    act(() => page.root.unmount());
    page.container.remove();
    document.body.innerHTML = '';
  });
  return page;
}
