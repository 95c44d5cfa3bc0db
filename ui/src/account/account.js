// The account with the maker's backend: browser sign-in, the session check, token refresh, the credits
// balance, logout and the account web pages. The native side keeps no session: each command gets the token
// it needs from the holder (tokens.js).
import { invoke } from '../bridge/index.js';
import { loginHosts, webAppBaseUrl } from './settings.js';
import {
  clearAccountTokens,
  getAccessToken,
  getRefreshToken,
  storeTokens,
} from './tokens.js';

export const POLL_WAIT_MS = 2_500;
export const LOGIN_DEADLINE_MS = 600_000;
export const CREDITS_RELOAD_MS = 60_000;
export const TOKEN_REFRESH_MS = 1_500_000;
export const LOGIN_CANCELLED = 'Login cancelled by user';

const NOT_AUTHENTICATED = Object.freeze({ authenticated: false, user: null });

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const nonEmptyText = (value) => typeof value === 'string' && value !== '';

export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return '';
}

// Resolves after `ms` unless the handle (an AbortSignal) is cancelled first or already.
export function waitOrCancel(ms, signal) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(LOGIN_CANCELLED);
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(LOGIN_CANCELLED);
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

export function canonicalLoginUrl(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return address;
  }
  const { aliases, canonical } = loginHosts();
  if (!aliases.includes(url.hostname)) return address;
  url.hostname = canonical;
  return url.toString();
}

// Resolves once the tokens are stored; fails with the text to show (or LOGIN_CANCELLED).
export async function desktopLogin(mode = 'login', signal) {
  const start = await invoke('start_desktop_auth', { mode });
  if (!isObject(start) || !nonEmptyText(start.sessionId) || !nonEmptyText(start.loginUrl)) {
    throw 'Failed to create desktop auth session.';
  }
  await invoke('open_auth_in_browser', { url: canonicalLoginUrl(start.loginUrl) });
  const deadline = Date.now() + LOGIN_DEADLINE_MS;
  while (Date.now() < deadline) {
    await waitOrCancel(POLL_WAIT_MS, signal);
    const answer = await invoke('poll_desktop_auth', { sessionId: start.sessionId });
    const status = isObject(answer) ? answer.status : undefined;
    if (status === 'completed') {
      if (!nonEmptyText(answer.accessToken)) throw 'Authentication completed without an access token.';
      storeTokens({ accessToken: answer.accessToken, refreshToken: answer.refreshToken });
      return;
    }
    if (status === 'expired') throw 'Login session expired. Please try again.';
    if (status === 'consumed') throw 'Login session already used. Please try again.';
  }
  throw 'Login timed out. Please try again.';
}

export function readSessionReply(reply) {
  if (!isObject(reply)) return NOT_AUTHENTICATED;
  const data = isObject(reply.data) ? reply.data : null;
  let user = null;
  if (isObject(reply.user)) user = reply.user;
  else if (data && isObject(data.user)) user = data.user;
  const flag = reply.authenticated !== null && reply.authenticated !== undefined
    ? reply.authenticated
    : data?.authenticated;
  if (user && (flag === true || typeof flag !== 'boolean')) return { authenticated: true, user };
  return NOT_AUTHENTICATED;
}

export async function checkSession() {
  const token = await getAccessToken();
  if (!token) return NOT_AUTHENTICATED;
  try {
    return readSessionReply(await invoke('verify_auth_session', { accessToken: token }));
  } catch {
    return NOT_AUTHENTICATED;
  }
}

// The first non-blank text under the keys, looked for object by object.
export function findRefreshedTokens(reply) {
  const objects = [];
  if (isObject(reply)) {
    objects.push(reply);
    if (isObject(reply.data)) {
      objects.push(reply.data);
      if (isObject(reply.data.tokens)) objects.push(reply.data.tokens);
    }
    if (isObject(reply.tokens)) objects.push(reply.tokens);
  }
  const find = (keys) => {
    for (const object of objects) {
      for (const key of keys) {
        const value = object[key];
        if (typeof value === 'string' && value.trim() !== '') return value;
      }
    }
    return null;
  };
  return { accessToken: find(['accessToken', 'access_token']), refreshToken: find(['refreshToken', 'refresh_token']) };
}

export function storeRefreshedTokens(reply) {
  const found = findRefreshedTokens(reply);
  const changes = {};
  if (found.accessToken !== null) changes.accessToken = found.accessToken;
  if (found.refreshToken !== null) changes.refreshToken = found.refreshToken;
  if (Object.keys(changes).length > 0) storeTokens(changes);
}

export async function refreshSession() {
  const token = await getRefreshToken();
  let reply;
  try {
    reply = await invoke('refresh_auth_token', { refreshToken: token ?? '' });
  } catch {
    return { ok: false };
  }
  storeRefreshedTokens(reply);
  return { ok: true };
}

export async function resumeSession() {
  const first = await checkSession();
  if (first.user) return first;
  const refreshed = await refreshSession();
  if (!refreshed.ok) return NOT_AUTHENTICATED;
  const second = await checkSession();
  return second.user ? second : NOT_AUTHENTICATED;
}

const EXPIRED_PATTERNS = [/server error\s+401[\s:]/i, /401\s+unauthorized/i];

export function isExpiredSessionError(error) {
  const text = failureText(error);
  return EXPIRED_PATTERNS.some((pattern) => pattern.test(text));
}

export async function withUnauthorizedRetry(operation) {
  try {
    return await operation();
  } catch (error) {
    if (!isExpiredSessionError(error)) throw error;
    const refreshed = await refreshSession();
    if (!refreshed.ok) throw error;
    return operation();
  }
}

function creditsNumber(value) {
  if (typeof value === 'number') return Number.isFinite(value) ? value : 0;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

export function readCreditsRecord(reply) {
  const r = isObject(reply) ? reply : {};
  return {
    currentPlan: creditsNumber(r.currentPlan),
    purchased: creditsNumber(r.purchased),
    total: creditsNumber(r.total),
  };
}

export async function fetchCredits() {
  if (!(await getAccessToken())) return null;
  try {
    return await withUnauthorizedRetry(async () => {
      const token = await getAccessToken();
      if (!token) throw 'No access token after refresh';
      return readCreditsRecord(await invoke('fetch_credits_balance', { accessToken: token }));
    });
  } catch {
    return null;
  }
}

export async function logoutAccount() {
  const accessToken = await getAccessToken();
  const refreshToken = await getRefreshToken();
  try {
    await invoke('logout_auth_session', { accessToken, refreshToken });
  } catch {
    // signed out on this machine all the same
  }
  await clearAccountTokens();
}

export function accountDisplayName(user) {
  if (!user) return '';
  const first = typeof user.firstName === 'string' ? user.firstName : '';
  const last = typeof user.lastName === 'string' ? user.lastName : '';
  const name = `${first} ${last}`.trim();
  if (name !== '') return name;
  if (typeof user.email === 'string' && user.email.trim() !== '') return user.email;
  return 'Hollowmere account';
}

export async function openAccountPage(address) {
  try {
    await invoke('open_auth_in_browser', { url: address });
  } catch {
    try {
      window.open(address, '_blank', 'noopener,noreferrer');
    } catch {
      // nothing is reported either way
    }
  }
}

export const openBillingPage = () => openAccountPage(`${webAppBaseUrl()}/billing`);
export const openTopUpPage = () => openAccountPage(`${webAppBaseUrl()}/billing/top-up`);

// The credits chip: its text and variant class name follow the unrounded total.
export function creditsChip(credits) {
  const amount = credits && typeof credits.total === 'number' ? credits.total : null;
  if (amount === null) return { text: 'Credits --', variant: 'creditsChipPending' };
  const text = `$${amount.toFixed(2)}`;
  if (amount <= 0) return { text, variant: 'creditsChipCritical' };
  if (amount < 20) return { text, variant: 'creditsChipLow' };
  return { text, variant: 'creditsChipOk' };
}
