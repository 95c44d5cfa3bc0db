import darkThemeUrl from 'primereact/resources/themes/lara-dark-teal/theme.css?url';
import lightThemeUrl from 'primereact/resources/themes/lara-light-teal/theme.css?url';

export const APPEARANCE_STORAGE_KEY = 'quillory-desktop-appearance-v1';
export const DEFAULT_ACCENT = '#2dd4bf';
export const THEME_LINK_ID = 'prime-theme-css';
export const THEME_STYLESHEETS = Object.freeze({ dark: darkThemeUrl, light: lightThemeUrl });

const MODES = ['light', 'dark', 'system'];
const DARK_QUERY = '(prefers-color-scheme: dark)';

export function defaultAppearance() {
  return { mode: 'dark', accent: DEFAULT_ACCENT };
}

function hexDigits(text) {
  return /^[0-9a-fA-F]{6}$/.test(text);
}

export function normalizeAccent(text) {
  if (typeof text !== 'string') return null;
  let value = text.trim();
  if (!value.startsWith('#')) value = `#${value}`;
  return hexDigits(value.slice(1)) ? value.toLowerCase() : null;
}

function readRgb(color) {
  if (typeof color !== 'string') return null;
  const trimmed = color.trim();
  const digits = trimmed.startsWith('#') ? trimmed.slice(1) : trimmed;
  if (!hexDigits(digits)) return null;
  return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16));
}

// Scales each channel by 1 + delta; text that is no six-digit colour comes back as it was (with a "#").
export function shadeColor(color, delta) {
  const rgb = readRgb(color);
  if (!rgb) {
    const text = String(color);
    return text.startsWith('#') ? text : `#${text}`;
  }
  const hex = rgb.map((channel) => {
    const scaled = Math.min(255, Math.max(0, Math.floor(channel * (1 + delta) + 0.5)));
    return scaled.toString(16).padStart(2, '0');
  });
  return `#${hex.join('')}`;
}

// The four accent tokens derived from one accent colour.
export function accentTokens(accent) {
  const color = normalizeAccent(accent) ?? DEFAULT_ACCENT;
  const [r, g, b] = readRgb(color);
  return {
    '--qy-accent': color,
    '--qy-send': shadeColor(color, -0.08),
    '--qy-accent-dim': shadeColor(color, -0.28),
    '--qy-accent-glow': `rgba(${r},${g},${b},0.2)`,
  };
}

function systemPrefersDark(win) {
  try {
    return Boolean(win?.matchMedia?.(DARK_QUERY)?.matches);
  } catch {
    return false;
  }
}

export function effectiveTheme(mode, win = typeof window === 'undefined' ? undefined : window) {
  if (mode === 'light' || mode === 'dark') return mode;
  if (mode === 'system') return systemPrefersDark(win) ? 'dark' : 'light';
  return 'dark';
}

export function parseAppearance(text) {
  if (typeof text !== 'string' || text === '') return defaultAppearance();
  let stored;
  try {
    stored = JSON.parse(text);
  } catch {
    return defaultAppearance();
  }
  const record = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  const mode = MODES.includes(record.mode) ? record.mode : 'dark';
  const accent = (typeof record.accent === 'string' && normalizeAccent(record.accent)) || DEFAULT_ACCENT;
  return { mode, accent };
}

function storage() {
  return typeof window === 'undefined' ? undefined : window.localStorage;
}

export function loadAppearance() {
  try {
    return parseAppearance(storage()?.getItem(APPEARANCE_STORAGE_KEY) ?? null);
  } catch {
    return defaultAppearance();
  }
}

export function applyAppearance(appearance, doc = document) {
  const root = doc.documentElement;
  root.setAttribute('data-theme', effectiveTheme(appearance?.mode, doc.defaultView));
  for (const [name, value] of Object.entries(accentTokens(appearance?.accent))) {
    root.style.setProperty(name, value);
  }
  let link = doc.getElementById(THEME_LINK_ID);
  if (!link) {
    link = doc.createElement('link');
    link.id = THEME_LINK_ID;
    link.rel = 'stylesheet';
    doc.head.appendChild(link);
  }
  const href = root.getAttribute('data-theme') === 'light' ? THEME_STYLESHEETS.light : THEME_STYLESHEETS.dark;
  if (link.getAttribute('href') !== href) link.setAttribute('href', href);
}

export function saveAppearance(appearance) {
  const record = { mode: appearance.mode, accent: appearance.accent };
  try {
    storage()?.setItem(APPEARANCE_STORAGE_KEY, JSON.stringify(record));
  } catch {
    // A full or refused storage keeps the look for this run only.
  }
  applyAppearance(record);
}

// Calls back on each change of the system theme while the stored mode is "system"; returns the stop function.
export function watchSystemTheme(callback) {
  const query = typeof window !== 'undefined' && window.matchMedia ? window.matchMedia(DARK_QUERY) : null;
  if (!query) return () => {};
  const onChange = () => {
    if (loadAppearance().mode === 'system') callback();
  };
  if (query.addEventListener) query.addEventListener('change', onChange);
  else query.addListener?.(onChange);
  return () => {
    if (query.removeEventListener) query.removeEventListener('change', onChange);
    else query.removeListener?.(onChange);
  };
}
