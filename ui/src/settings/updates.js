import { checkUpdate, downloadAndInstallUpdate, errorText, restartProcess } from '../bridge/index.js';

export const DISMISSED_VERSION_KEY = 'updater.dismissedVersion';

function dismissedVersion() {
  try {
    return window.localStorage.getItem(DISMISSED_VERSION_KEY);
  } catch {
    return null;
  }
}

// The shell's update record as the page keeps it; `raw` is the native handle the install goes through.
export function toUpdateInfo(update) {
  return {
    currentVersion: update.currentVersion,
    version: update.version,
    date: update.date ?? undefined,
    notes: update.body ?? undefined,
    raw: update.handle,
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

// The Settings check: the dismissed version does not count, and a failure is reported with its text.
export async function checkForUpdateManually() {
  try {
    const update = await checkUpdate();
    if (!update) return { ok: true, kind: 'already-latest' };
    return { ok: true, kind: 'available', info: toUpdateInfo(update) };
  } catch (error) {
    return { ok: false, message: errorText(error) };
  }
}

// Downloads, verifies and installs through the native handle, then restarts into the new version. Rejects
// with the updater's or the restart's text; a failed install never restarts.
export async function installUpdate(info) {
  await downloadAndInstallUpdate(info.raw);
  await restartProcess();
}

export function dismissUpdateVersion(version) {
  try {
    window.localStorage.setItem(DISMISSED_VERSION_KEY, version);
  } catch {
    // a refused write only means the pill comes back at the next start
  }
}

// The local date of a release, or null when the record has none (or it does not read as a date).
export function releaseDateText(date) {
  if (!date) return null;
  const parsed = new Date(date);
  return Number.isNaN(parsed.getTime()) ? String(date) : parsed.toLocaleDateString();
}
