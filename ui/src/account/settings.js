// The account's web addresses. Each can be handed over by the shell as a page setting; the built-in
// defaults hold otherwise.
import { pageSetting } from '../bridge/index.js';

const DEFAULT_WEB_APP_BASE_URL = 'https://www.hollowmere.app';
const DEFAULT_ACCOUNT_PLATFORM_URL = 'https://www.hollowmere.com';

function hostOf(url) {
  try {
    return new URL(url).hostname;
  } catch {
    return '';
  }
}

const withoutWww = (host) => (host.startsWith('www.') ? host.slice(4) : host);
const withWww = (host) => (host.startsWith('www.') ? host : `www.${host}`);

export function webAppBaseUrl() {
  return pageSetting('webAppBaseUrl', DEFAULT_WEB_APP_BASE_URL).replace(/\/+$/, '');
}

// The hosts a sign-in page may come back on, and the one it is opened on.
export function loginHosts() {
  const app = hostOf(webAppBaseUrl());
  const platform = hostOf(pageSetting('accountPlatformUrl', DEFAULT_ACCOUNT_PLATFORM_URL));
  const aliases = [withoutWww(app), withWww(platform), withoutWww(platform)].filter((h) => h !== '');
  return { aliases, canonical: pageSetting('canonicalLoginHost', withWww(app)) };
}
