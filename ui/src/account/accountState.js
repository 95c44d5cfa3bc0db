// The account's slice of the studio state: who is signed in, the check and sign-in under way, the last
// sign-in failure and the last credits balance.
export function initialAccountState() {
  return { accountUser: null, authChecking: true, authBusy: false, authError: '', credits: null };
}

const merge = (account, patch) => (Object.keys(patch).every((k) => Object.is(account[k], patch[k]))
  ? account : { ...account, ...patch });

// What happens to the slice: `(account, payload) => account`.
export const accountActions = {
  sessionCheckStarted: (a) => merge(a, { authChecking: true, authError: '' }),
  sessionChecked: (a, user) => merge(a, { accountUser: user ?? null, authChecking: false }),
  creditsLoaded: (a, credits) => merge(a, { credits }),
  signedOut: (a) => merge(a, { accountUser: null, credits: null }),
  // Connect or Log out under way.
  accountBusy: (a) => merge(a, { authBusy: true, authError: '' }),
  accountIdle: (a) => merge(a, { authBusy: false }),
  signInFailed: (a, text) => merge(a, { authError: text }),
  signInCancelled: (a) => merge(a, { authBusy: false, authError: '' }),
};
