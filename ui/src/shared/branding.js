import { pageSetting } from '../bridge/index.js';

// The interface's version text; the same value as the package version the shell reports.
export const APP_VERSION_TEXT = '1.0.6';
export const WORKSPACE_LABEL = 'quillory-desktop';

const DEFAULT_HOME_PAGE_URL = 'https://hollowmere.com';
const DEFAULT_COPYRIGHT_LINE = '© 2025 Hollow Mere';

// Only a web address becomes the link; anything else configured falls back to the built-in page.
export function homePageUrl() {
  const url = pageSetting('homePageUrl', DEFAULT_HOME_PAGE_URL);
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:' ? url : DEFAULT_HOME_PAGE_URL;
  } catch {
    return DEFAULT_HOME_PAGE_URL;
  }
}

export function copyrightLine() {
  return pageSetting('copyrightLine', DEFAULT_COPYRIGHT_LINE);
}

export function hostName(url) {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}
