import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  APPEARANCE_STORAGE_KEY,
  THEME_LINK_ID,
  THEME_STYLESHEETS,
  accentTokens,
  applyAppearance,
  effectiveTheme,
  loadAppearance,
  normalizeAccent,
  parseAppearance,
  saveAppearance,
  shadeColor,
  watchSystemTheme,
} from './appearance.js';

describe('normalizeAccent', () => {
  test.each([
    ['#2dd4bf', '#2dd4bf'],
    ['2DD4BF', '#2dd4bf'],
    ['  #ABCDEF  ', '#abcdef'],
    ['#abc', null],
    ['#abcdefa', null],
    ['##abcdef', null],
    ['#ghijkl', null],
    ['', null],
    [42, null],
    [null, null],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeAccent(input)).toBe(expected);
  });
});

describe('shadeColor', () => {
  test.each([
    ['#2dd4bf', -0.08, '#29c3b0'],
    ['#2dd4bf', -0.28, '#20998a'],
    ['2DD4BF', 0, '#2dd4bf'],
    ['#ffffff', 0.5, '#ffffff'],
    ['#808080', 1, '#ffffff'],
    ['#010101', -0.5, '#010101'],
    ['#000000', -2, '#000000'],
    ['  #102030 ', 0.1, '#122335'],
    ['red', 0.1, '#red'],
    ['#abc', 0.1, '#abc'],
  ])('%j by %d gives %j', (color, delta, expected) => {
    expect(shadeColor(color, delta)).toBe(expected);
  });
});

describe('accentTokens', () => {
  test('the default accent family', () => {
    expect(accentTokens('#2dd4bf')).toEqual({
      '--qy-accent': '#2dd4bf',
      '--qy-send': '#29c3b0',
      '--qy-accent-dim': '#20998a',
      '--qy-accent-glow': 'rgba(45,212,191,0.2)',
    });
  });

  test('an invalid accent falls back to the default', () => {
    expect(accentTokens('nope')['--qy-accent']).toBe('#2dd4bf');
  });
});

describe('parseAppearance', () => {
  test.each([
    ['nothing stored', null, 'dark', '#2dd4bf'],
    ['empty text', '', 'dark', '#2dd4bf'],
    ['not JSON', '{mode:', 'dark', '#2dd4bf'],
    ['JSON that is no object', '[1,2]', 'dark', '#2dd4bf'],
    ['JSON null', 'null', 'dark', '#2dd4bf'],
    ['light mode kept', '{"mode":"light","accent":"#38bdf8"}', 'light', '#38bdf8'],
    ['system mode kept', '{"mode":"system","accent":"#38bdf8"}', 'system', '#38bdf8'],
    ['mode spelt with a capital', '{"mode":"Light","accent":"#38bdf8"}', 'dark', '#38bdf8'],
    ['accent without # in capitals', '{"mode":"dark","accent":"2DD4BF"}', 'dark', '#2dd4bf'],
    ['accent with spaces', '{"mode":"dark","accent":" #ABCDEF "}', 'dark', '#abcdef'],
    ['three-digit accent', '{"mode":"dark","accent":"#abc"}', 'dark', '#2dd4bf'],
    ['numeric accent', '{"mode":"light","accent":123456}', 'light', '#2dd4bf'],
    ['missing fields', '{}', 'dark', '#2dd4bf'],
  ])('%s', (_name, text, mode, accent) => {
    expect(parseAppearance(text)).toEqual({ mode, accent });
  });
});

function stubMatchMedia(initialDark) {
  const listeners = new Set();
  const query = {
    matches: initialDark,
    addEventListener: (_type, fn) => listeners.add(fn),
    removeEventListener: (_type, fn) => listeners.delete(fn),
  };
  window.matchMedia = vi.fn(() => query);
  return {
    set(dark) {
      query.matches = dark;
      listeners.forEach((fn) => fn({ matches: dark }));
    },
    listenerCount: () => listeners.size,
  };
}

describe('the appearance on the page', () => {
  beforeEach(() => {
    localStorage.clear();
    document.documentElement.removeAttribute('data-theme');
    document.documentElement.removeAttribute('style');
    document.getElementById(THEME_LINK_ID)?.remove();
  });
  afterEach(() => {
    delete window.matchMedia;
  });

  test('nothing stored: dark theme, default accent family, dark theme sheet', () => {
    applyAppearance(loadAppearance());
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.style.getPropertyValue('--qy-accent')).toBe('#2dd4bf');
    expect(root.style.getPropertyValue('--qy-send')).toBe('#29c3b0');
    expect(root.style.getPropertyValue('--qy-accent-dim')).toBe('#20998a');
    expect(root.style.getPropertyValue('--qy-accent-glow')).toBe('rgba(45,212,191,0.2)');
    const link = document.getElementById(THEME_LINK_ID);
    expect(link.getAttribute('rel')).toBe('stylesheet');
    expect(link.getAttribute('href')).toBe(THEME_STYLESHEETS.dark);
    expect(document.head.lastElementChild).toBe(link);
  });

  test('switching themes keeps one link element and points it at the other sheet', () => {
    saveAppearance({ mode: 'light', accent: '#f472b6' });
    saveAppearance({ mode: 'dark', accent: '#f472b6' });
    saveAppearance({ mode: 'light', accent: '#f472b6' });
    expect(document.querySelectorAll(`#${THEME_LINK_ID}`)).toHaveLength(1);
    expect(document.getElementById(THEME_LINK_ID).getAttribute('href')).toBe(THEME_STYLESHEETS.light);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.documentElement.style.getPropertyValue('--qy-accent')).toBe('#f472b6');
    expect(localStorage.getItem(APPEARANCE_STORAGE_KEY)).toBe('{"mode":"light","accent":"#f472b6"}');
    expect(loadAppearance()).toEqual({ mode: 'light', accent: '#f472b6' });
  });

  test('storage that throws gives the default record', () => {
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(loadAppearance()).toEqual({ mode: 'dark', accent: '#2dd4bf' });
    spy.mockRestore();
  });

  test('system mode follows the media query at the moment of asking', () => {
    const media = stubMatchMedia(true);
    expect(effectiveTheme('system')).toBe('dark');
    media.set(false);
    expect(effectiveTheme('system')).toBe('light');
    expect(effectiveTheme('dark')).toBe('dark');
    expect(effectiveTheme('light')).toBe('light');
  });

  test('watchSystemTheme calls back only while the stored mode is system, until stopped', () => {
    const media = stubMatchMedia(true);
    const callback = vi.fn();
    const stop = watchSystemTheme(callback);

    localStorage.setItem(APPEARANCE_STORAGE_KEY, '{"mode":"dark","accent":"#2dd4bf"}');
    media.set(false);
    expect(callback).not.toHaveBeenCalled();

    localStorage.setItem(APPEARANCE_STORAGE_KEY, '{"mode":"system","accent":"#2dd4bf"}');
    media.set(true);
    expect(callback).toHaveBeenCalledTimes(1);

    stop();
    expect(media.listenerCount()).toBe(0);
    media.set(false);
    expect(callback).toHaveBeenCalledTimes(1);
  });

  test('a system change re-applies the light sheet without a reload', () => {
    const media = stubMatchMedia(true);
    localStorage.setItem(APPEARANCE_STORAGE_KEY, '{"mode":"system","accent":"#2dd4bf"}');
    applyAppearance(loadAppearance());
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    const stop = watchSystemTheme(() => applyAppearance(loadAppearance()));
    media.set(false);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(document.getElementById(THEME_LINK_ID).getAttribute('href')).toBe(THEME_STYLESHEETS.light);
    stop();
  });
});
