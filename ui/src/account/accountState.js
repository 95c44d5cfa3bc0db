// The account's slice of the studio state (studioStore): who is signed in, the check and sign-in under way,
// the last sign-in failure and the last credits balance.
export function initialAccountState() {
  return { accountUser: null, authChecking: true, authBusy: false, authError: '', credits: null };
}
