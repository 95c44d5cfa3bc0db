// The account state of the studio and its lifecycle: the session check at mount, the credits reload and the
// token refresh while someone is signed in, Connect with its cancel, logout and the billing pages.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useStudio, useStudioStore } from '../shared/actionStore.jsx';
import { useToast } from '../shared/toast.jsx';
import { trackEvent } from '../telemetry/telemetry.js';
import { afterNextFrame } from '../shared/afterNextFrame.js';
import {
  CREDITS_RELOAD_MS,
  TOKEN_REFRESH_MS,
  desktopLogin,
  failureText,
  fetchCredits,
  logoutAccount,
  openBillingPage,
  openTopUpPage,
  refreshSession,
  resumeSession,
} from './account.js';

export default function useAccount() {
  const store = useStudioStore();
  const toast = useToast();
  const accountUser = useStudio((s) => s.account.accountUser);
  const cancelHandle = useRef(null);
  const mounted = useRef(false);

  const { actions } = store;
  const current = useCallback(() => store.getState().account, [store]);

  const runSessionCheck = useCallback(async () => {
    actions.sessionCheckStarted();
    const result = await resumeSession();
    if (mounted.current) actions.sessionChecked(result.user);
    return result;
  }, [actions]);

  const refreshCredits = useCallback(async () => {
    if (!current().accountUser) {
      actions.creditsLoaded(null);
      return;
    }
    const credits = await fetchCredits();
    // Signed out meanwhile: credits stay null.
    if (!mounted.current || !current().accountUser) return;
    actions.creditsLoaded(credits);
    if (credits !== null) return;
    const refreshed = await refreshSession();
    // Shown as signed out; the stored tokens stay for the next start.
    if (!refreshed.ok && mounted.current) actions.signedOut();
  }, [actions, current]);

  useEffect(() => {
    mounted.current = true;
    // The account reads "Checking account..." from mount until the check ends; the check itself (the keyring,
    // then the backend) waits until the first frame has been drawn.
    const cancelCheck = afterNextFrame(runSessionCheck);
    return () => {
      mounted.current = false;
      cancelCheck();
      // Leaving the studio ends a sign-in under way silently.
      cancelHandle.current?.abort();
      cancelHandle.current = null;
    };
  }, [runSessionCheck]);

  useEffect(() => {
    if (!accountUser) {
      if (current().credits !== null) actions.creditsLoaded(null);
      return undefined;
    }
    refreshCredits();
    const creditsTimer = setInterval(refreshCredits, CREDITS_RELOAD_MS);
    const refreshTimer = setInterval(() => {
      refreshSession();
    }, TOKEN_REFRESH_MS);
    const onFocus = () => {
      refreshSession();
      refreshCredits();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(creditsTimer);
      clearInterval(refreshTimer);
      window.removeEventListener('focus', onFocus);
    };
  }, [accountUser, actions, current, refreshCredits]);

  const connect = useCallback(async () => {
    if (current().authBusy) return;
    actions.accountBusy();
    const handle = new AbortController();
    cancelHandle.current?.abort();
    cancelHandle.current = handle;
    try {
      await desktopLogin('login', handle.signal);
      const { user } = await runSessionCheck();
      trackEvent('signin', user?.id, user?.companyID);
      if (mounted.current) toast?.show('success', 'Account', 'Connected to Hollowmere platform.');
    } catch (error) {
      if (!handle.signal.aborted && mounted.current) {
        const text = failureText(error);
        actions.signInFailed(text);
        toast?.show('error', 'Account', text);
      }
    } finally {
      // A newer Connect owns the busy state once this one was cancelled.
      if (cancelHandle.current === handle) cancelHandle.current = null;
      if (cancelHandle.current === null && mounted.current) actions.accountIdle();
    }
  }, [actions, current, runSessionCheck, toast]);

  const cancel = useCallback(() => {
    cancelHandle.current?.abort();
    cancelHandle.current = null;
    actions.signInCancelled();
  }, [actions]);

  const logout = useCallback(async () => {
    if (current().authBusy) return;
    actions.accountBusy();
    const user = current().accountUser;
    await logoutAccount();
    if (mounted.current) actions.signedOut();
    trackEvent('signout', user?.id, user?.companyID);
    if (mounted.current) {
      toast?.show('info', 'Account', 'Logged out.');
      actions.accountIdle();
    }
  }, [actions, current, toast]);

  const openBilling = useCallback(() => {
    const user = current().accountUser;
    trackEvent('billing_open', user?.id, user?.companyID);
    openBillingPage();
  }, [current]);

  const onCreditsChip = useCallback(
    (event) => {
      if (event?.shiftKey) {
        openBilling();
        return;
      }
      const user = current().accountUser;
      trackEvent('topup_click', user?.id, user?.companyID);
      openTopUpPage();
    },
    [current, openBilling],
  );

  return useMemo(
    () => ({ connect, cancel, logout, openBilling, onCreditsChip }),
    [connect, cancel, logout, openBilling, onCreditsChip],
  );
}
