import { checkUpdate } from '../bridge/index.js';

export const DISMISSED_VERSION_KEY = 'updater.dismissedVersion';

function dismissedVersion() {
  try {
    return window.localStorage.getItem(DISMISSED_VERSION_KEY);
  } catch {
    return null;
  }
}

export function toUpdateInfo(update) {
  return {
    currentVersion: update.currentVersion,
    version: update.version,
    date: update.date ?? undefined,
    notes: update.body ?? undefined,
    raw: update,
  };
}

// The background check: an UpdateInfo when a newer, not dismissed version is on offer, else null. Never fails.
export async function checkForUpdate({ ignoreDismissed = false } = {}) {
  try {
    const update = await checkUpdate();
    if (!update) return null;
    if (!ignoreDismissed && dismissedVersion() === update.version) return null;
    return toUpdateInfo(update);
  } catch {
    return null;
  }
}
