// Usage events, sent only with the user's consent. None of these functions fails: every failure inside is
// swallowed, and nothing of it reaches the user.
import { invoke, onCloseRequested, pageSetting } from '../bridge/index.js';

const CONSENT_KEY = 'telemetry.consent';
const INSTALL_SENT_KEY = 'telemetry.installSent';
const LAST_LAUNCH_KEY = 'telemetry.lastLaunchAt';
const DEFAULT_BACKEND_BASE_URL = 'https://api.hollowmere.com/v1/quillory';

export const BATCH_SIZE = 50;
export const FLUSH_DELAY_MS = 5_000;
export const LAUNCH_INTERVAL_MS = 86_400_000;

// The queue lives only in memory: what is not handed over when the program ends is lost.
let queue = [];
let flushTimer = null;
let installIdRequest = null;
let startContext = null;
// Start calls run one after another, so two starts never both read the markers before either writes them.
let startChain = Promise.resolve();
let handOversInstalled = false;

function storage() {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

function readKey(key) {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function writeKey(key, value) {
  try {
    storage()?.setItem(key, value);
  } catch {
    // a storage that refuses: the marker is simply not kept
  }
}

function removeKey(key) {
  try {
    storage()?.removeItem(key);
  } catch {
    // as above
  }
}

export function getTelemetryConsent() {
  const value = readKey(CONSENT_KEY);
  return value === 'granted' || value === 'denied' ? value : 'undecided';
}

export function setTelemetryConsent(value) {
  if (!storage()) return;
  if (value === 'granted') {
    writeKey(CONSENT_KEY, 'granted');
  } else if (value === 'denied') {
    writeKey(CONSENT_KEY, 'denied');
    queue = [];
  } else if (value === 'undecided') {
    removeKey(CONSENT_KEY);
    queue = [];
  }
}

// One request per run; every caller waits for it and shares its answer or its failure.
function getInstallId() {
  if (!installIdRequest) {
    installIdRequest = invoke('telemetry_install_id').then((id) => {
      if (typeof id !== 'string' || id === '') throw new Error('no install id');
      return id;
    });
  }
  return installIdRequest;
}

function pageLocale() {
  const lang = typeof navigator !== 'undefined' ? navigator.language : undefined;
  return typeof lang === 'string' && lang !== '' ? lang : undefined;
}

// The uploaded record; keys in this order, an absent value leaves its key out.
export function buildTelemetryEvent({ installId, type, at, userId, companyId, context, locale, metadata }) {
  const record = { installId, type, at };
  if (userId !== undefined && userId !== null) record.userId = userId;
  if (companyId !== undefined && companyId !== null) record.companyId = companyId;
  if (context) {
    record.appVersion = context.appVersion;
    record.os = context.os;
    record.arch = context.arch;
  }
  if (locale !== undefined) record.locale = locale;
  if (metadata !== undefined && metadata !== null) record.metadata = metadata;
  return record;
}

function scheduleFlush() {
  if (flushTimer !== null) return;
  flushTimer = setTimeout(() => {
    flushTimer = null;
    flushTelemetry();
  }, FLUSH_DELAY_MS);
}

async function enqueue(type, userId, companyId, metadata) {
  if (getTelemetryConsent() !== 'granted') return;
  let installId;
  try {
    installId = await getInstallId();
  } catch {
    return;
  }
  queue.push(
    buildTelemetryEvent({
      installId,
      type,
      at: new Date().toISOString(),
      userId,
      companyId,
      context: startContext,
      locale: pageLocale(),
      metadata,
    }),
  );
  scheduleFlush();
  if (queue.length >= BATCH_SIZE) flushTelemetry();
}

export function trackEvent(type, userId, companyId, metadata) {
  enqueue(type, userId, companyId, metadata).catch(() => {});
}

// Hands over one batch. The batch leaves the queue before anything is awaited, so two flushes never send
// the same record, and the close road's call starts before the window goes.
export async function flushTelemetry() {
  if (queue.length === 0) return;
  if (getTelemetryConsent() !== 'granted') {
    queue = [];
    return;
  }
  const batch = queue.slice(0, BATCH_SIZE);
  queue = queue.slice(BATCH_SIZE);
  try {
    await invoke('telemetry_send_batch', { events: batch });
  } catch {
    // a lost batch is not retried
  }
}

async function trackLaunch() {
  const now = Date.now();
  const last = Number(readKey(LAST_LAUNCH_KEY));
  const lastLaunch = Number.isFinite(last) ? last : 0;
  if (now - lastLaunch < LAUNCH_INTERVAL_MS) return;
  await enqueue('launch');
  writeKey(LAST_LAUNCH_KEY, String(now));
}

async function runStart() {
  if (getTelemetryConsent() !== 'granted') return;
  try {
    await getInstallId();
  } catch {
    // the install event below is then dropped, and the marker still set
  }
  if (readKey(INSTALL_SENT_KEY) === null) {
    await enqueue('install');
    writeKey(INSTALL_SENT_KEY, '1');
  }
  await trackLaunch();
}

export function startTelemetry(appVersion, os, arch) {
  startContext = { appVersion, os, arch };
  const run = startChain.then(runStart).catch(() => {});
  startChain = run;
  return run;
}

export async function eraseTelemetry() {
  // The erase opens with an empty hand-over: the upload command answers it without a request.
  try {
    await invoke('telemetry_send_batch', { events: [] });
  } catch {
    // its answer is not used
  }
  let installId = null;
  try {
    installId = await getInstallId();
  } catch {
    installId = null;
  }
  if (installId) {
    // The page's one direct request to the backend; its reply is not read.
    const base = pageSetting('backendBaseUrl', DEFAULT_BACKEND_BASE_URL);
    try {
      await fetch(`${base}/telemetry/erase`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ installId }),
        credentials: 'omit',
      });
    } catch {
      // an erase that does not arrive changes nothing here
    }
  }
  queue = [];
  removeKey(INSTALL_SENT_KEY);
  removeKey(LAST_LAUNCH_KEY);
}

// The two hand-overs installed while the bundle is evaluated: page unload and the window's close request.
// Each only starts a flush; nothing waits for the upload.
export function installTelemetryHandOvers() {
  if (handOversInstalled || typeof window === 'undefined') return;
  handOversInstalled = true;
  window.addEventListener('beforeunload', () => {
    flushTelemetry();
  });
  try {
    onCloseRequested(() => {
      flushTelemetry();
    }).catch(() => {});
  } catch {
    // without the close notification only the unload hand-over remains
  }
}
