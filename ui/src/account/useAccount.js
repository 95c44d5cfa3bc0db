// The account state of the studio and its lifecycle: the session check at mount, the credits reload and the
// token refresh while someone is signed in, Connect with its cancel, logout and the billing pages.
import { useCallback, useEffect, useMemo, useRef } from 'react';
import { useStudio, useStudioStore } from '../studio/studioStore.jsx';
import { useToast } from '../studio/toast.jsx';
import { trackEvent } from '../telemetry/telemetry.js';
import { afterNextFrame } from '../app/afterNextFrame.js';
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

  const setAccount = useCallback(
    (patch) => store.set('account', (account) => ({ ...account, ...patch })),
    [store],
  );
  const current = useCallback(() => store.getState().account, [store]);

  const runSessionCheck = useCallback(async () => {
    setAccount({ authChecking: true, authError: '' });
    const result = await resumeSession();
    if (mounted.current) setAccount({ accountUser: result.user ?? null, authChecking: false });
    return result;
  }, [setAccount]);

  const refreshCredits = useCallback(async () => {
    if (!current().accountUser) {
      setAccount({ credits: null });
      return;
    }
    const credits = await fetchCredits();
    // Signed out meanwhile: credits stay null.
    if (!mounted.current || !current().accountUser) return;
    setAccount({ credits });
    if (credits !== null) return;
    const refreshed = await refreshSession();
    // Shown as signed out; the stored tokens stay for the next start.
    if (!refreshed.ok && mounted.current) setAccount({ accountUser: null, credits: null });
  }, [current, setAccount]);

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
      if (current().credits !== null) setAccount({ credits: null });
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
  }, [accountUser, current, refreshCredits, setAccount]);

  const connect = useCallback(async () => {
    if (current().authBusy) return;
    setAccount({ authBusy: true, authError: '' });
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
        setAccount({ authError: text });
        toast?.show('error', 'Account', text);
      }
    } finally {
      // A newer Connect owns the busy state once this one was cancelled.
      if (cancelHandle.current === handle) cancelHandle.current = null;
      if (cancelHandle.current === null && mounted.current) setAccount({ authBusy: false });
    }
  }, [current, runSessionCheck, setAccount, toast]);

  const cancel = useCallback(() => {
    cancelHandle.current?.abort();
    cancelHandle.current = null;
    setAccount({ authBusy: false, authError: '' });
  }, [setAccount]);

  const logout = useCallback(async () => {
    if (current().authBusy) return;
    setAccount({ authBusy: true, authError: '' });
    const user = current().accountUser;
    await logoutAccount();
    if (mounted.current) setAccount({ accountUser: null, credits: null });
    trackEvent('signout', user?.id, user?.companyID);
    if (mounted.current) {
      toast?.show('info', 'Account', 'Logged out.');
      setAccount({ authBusy: false });
    }
  }, [current, setAccount, toast]);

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
