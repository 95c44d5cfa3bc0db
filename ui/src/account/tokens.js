// The holder of the two account tokens. They live in memory while the page runs and, between runs, only in
// the system's credential store, which the native token commands reach. Never in local storage.
import { invoke } from '../bridge/index.js';

let accessToken = null;
let refreshToken = null;
let loading = null;
// A change made before the stored pair arrived wins over it.
let changedBeforeLoad = false;
// Write-throughs run in order, each writing the pair as it stands when its turn comes.
let writes = Promise.resolve();

const present = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);

// Fills the holder from the store once; every reader waits for it. A store that cannot be read leaves
// the holder empty, so the session lasts for this run only.
export function loadAccountTokens() {
  if (!loading) {
    loading = invoke('account_tokens_load').then(
      (stored) => {
        if (changedBeforeLoad || !stored || typeof stored !== 'object') return;
        accessToken = present(stored.accessToken);
        refreshToken = present(stored.refreshToken);
      },
      () => {},
    );
  }
  return loading;
}

function writeThrough() {
  changedBeforeLoad = true;
  const load = loadAccountTokens();
  writes = writes
    .then(() => load)
    .then(() => invoke('account_tokens_save', { accessToken: accessToken ?? '', refreshToken: refreshToken ?? '' }))
    .catch(() => {});
  return writes;
}

export async function getAccessToken() {
  await loadAccountTokens();
  return accessToken;
}

export async function getRefreshToken() {
  await loadAccountTokens();
  return refreshToken;
}

// A blank or absent value removes the item, in memory and in the store. The memory changes at once; the
// returned promise settles when the store has been written.
// `changes` holds `accessToken` and/or `refreshToken`; a key that is left out keeps its token.
export function storeTokens(changes) {
  if ('accessToken' in changes) accessToken = present(changes.accessToken);
  if ('refreshToken' in changes) refreshToken = present(changes.refreshToken);
  return writeThrough();
}

export function clearAccountTokens() {
  accessToken = null;
  refreshToken = null;
  changedBeforeLoad = true;
  const load = loadAccountTokens();
  writes = writes
    .then(() => load)
    .then(() => invoke('account_tokens_clear'))
    .catch(() => {});
  return writes;
}
