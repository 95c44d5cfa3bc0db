// Usage events, sent only with the user's consent. None of these functions fails.
// Placeholder bodies until the client lands; the names and signatures are the ones callers use.

const CONSENT_KEY = 'telemetry.consent';

export function getTelemetryConsent() {
  try {
    const value = window.localStorage.getItem(CONSENT_KEY);
    return value === 'granted' || value === 'denied' ? value : 'undecided';
  } catch {
    return 'undecided';
  }
}

export function setTelemetryConsent(value) {
  try {
    if (value === 'granted' || value === 'denied') window.localStorage.setItem(CONSENT_KEY, value);
    else window.localStorage.removeItem(CONSENT_KEY);
  } catch {
    // a storage that refuses leaves the consent undecided
  }
}

export async function startTelemetry(appVersion, os, arch) {}

export function trackEvent(type, userId, companyId, metadata) {}

export async function flushTelemetry() {}

export async function eraseTelemetry() {}
