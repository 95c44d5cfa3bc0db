import { act } from 'react';
import { Button } from 'primereact/button';
import { expect, test } from 'vitest';
import { keepPrimeIconNodes } from './primeIcons.js';
import { testRoot } from './testRoot.js';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

const page = testRoot();

// A render of a button keeps its icon's node (the library would key it anew and insert another); a new icon is
// drawn in place of the old one.
test.each([
  ['a new handler', { label: 'One', icon: 'pi pi-check', onClick: () => {} }, 'pi-check', true],
  ['a new label', { label: 'Two', icon: 'pi pi-check' }, 'pi-check', true],
  ['a new icon', { label: 'One', icon: 'pi pi-times' }, 'pi-times', false],
])('a button rendered again with %s', (_name, next, cls, kept) => {
  keepPrimeIconNodes();
  act(() => page.root.render(<Button label="One" icon="pi pi-check" />));
  const icon = page.container.querySelector('.p-button-icon');
  const inserted = [];
  const watch = new MutationObserver((list) => list.forEach((m) => inserted.push(...m.addedNodes)));
  watch.observe(page.container, { subtree: true, childList: true });
  act(() => page.root.render(<Button {...next} />));
  watch.takeRecords().forEach((m) => inserted.push(...m.addedNodes));
  watch.disconnect();
  const icons = page.container.querySelectorAll('.p-button-icon');
  expect(icons).toHaveLength(1);
  expect(icons[0].classList.contains(cls)).toBe(true);
  expect(icons[0] === icon).toBe(kept);
  expect(inserted.filter((n) => n.nodeType === Node.ELEMENT_NODE)).toHaveLength(kept ? 0 : 1);
});
