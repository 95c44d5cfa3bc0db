import { openUrl } from '../../bridge/index.js';
import { homePageUrl } from '../../shared/branding.js';

// The maker's home page opens in the system browser; the link's own navigation is suppressed.
export function openHomePage(event) {
  event.preventDefault();
  openUrl(homePageUrl()).catch(() => {});
}
