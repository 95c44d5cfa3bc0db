import { openUrl, pageSetting } from '../bridge/index.js';
import { homePageUrl } from '../shared/branding.js';

const isWebAddress = (url) => {
  try {
    const { protocol } = new URL(url);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
};

// The privacy page: a setting of its own when the shell gives one, else the web site's "/privacy" page.
export function privacyPolicyUrl() {
  const configured = pageSetting('privacyPolicyUrl', '');
  if (configured && isWebAddress(configured)) return configured;
  return new URL('/privacy', homePageUrl()).href;
}

// Opens the privacy page in the system's browser; should the opener refuse, as a new window of the page.
export function openPrivacyPolicy(event) {
  event?.preventDefault();
  const url = privacyPolicyUrl();
  openUrl(url).catch(() => {
    try {
      window.open(url, '_blank', 'noopener,noreferrer');
    } catch {
      // nothing else to try
    }
  });
}
