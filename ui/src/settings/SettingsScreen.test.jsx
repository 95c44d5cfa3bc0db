import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DRAG_REGION_ATTRIBUTE } from '../bridge/index.js';
import SettingsScreen from './SettingsScreen.jsx';

globalThis.IS_REACT_ACT_ENVIRONMENT = true;

describe('SettingsScreen tab strip', () => {
  let container;
  let root;
  let invoke;
  let onBack;

  beforeEach(() => {
    invoke = vi.fn(() => Promise.resolve(null));
    window.__QUILLORY__ = { invoke };
    onBack = vi.fn();
    container = document.createElement('div');
    document.body.appendChild(container);
    root = createRoot(container);
    act(() => root.render(<SettingsScreen onBack={onBack} />));
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
    delete window.__QUILLORY__;
  });

  const tab = () => [...container.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Prompt Studio');
  const press = (el) => act(() => {
    el.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0 }));
  });
  const drags = () => invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:window|start_dragging').length;

  test('a press on the "Prompt Studio" tab starts no window move, and its click goes back to the studio', () => {
    const strip = tab().parentElement;
    expect(strip.hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(true);
    expect(tab().hasAttribute(DRAG_REGION_ATTRIBUTE)).toBe(false);
    press(tab());
    expect(drags()).toBe(0);
    act(() => tab().click());
    expect(onBack).toHaveBeenCalledTimes(1);
  });

  test('a press on the strip\'s active "Settings" tab still drags the window', () => {
    const active = [...tab().parentElement.querySelectorAll('span')].find((s) => s.textContent === 'Settings');
    press(active);
    expect(drags()).toBe(1);
  });
});
