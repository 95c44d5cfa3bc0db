// The account items of the studio header and of the status bar. State comes from the studio store; the
// actions from useAccount.
import { memo } from 'react';
import { TopActionButton } from '../shared/WindowChrome.jsx';
import chromeStyles from '../shared/WindowChrome.module.css';
import { useStudio } from '../shared/actionStore.jsx';
import { accountDisplayName, creditsChip } from './account.js';
import styles from './Account.module.css';

export const AccountHeaderItems = memo(function AccountHeaderItems({ actions }) {
  const { accountUser, authChecking, authBusy, credits } = useStudio((s) => s.account);
  if (accountUser) {
    const chip = creditsChip(credits);
    const name = accountDisplayName(accountUser);
    return (
      <>
        <button
          type="button"
          className={`${styles.creditsChip} ${styles[chip.variant]}`}
          title="Top up credits"
          onClick={actions.onCreditsChip}
        >
          <i className="pi pi-wallet" aria-hidden="true" />
          <span>{chip.text}</span>
        </button>
        <TopActionButton
          icon="pi pi-credit-card"
          label="Billing"
          title="Manage plan, invoices, and billing"
          onClick={actions.openBilling}
        />
        <span className={styles.authUserLabel} title={name}>
          {name}
        </span>
        <TopActionButton
          icon={authBusy ? 'pi pi-spin pi-spinner' : 'pi pi-sign-out'}
          label={authBusy ? 'Logging out...' : 'Log out'}
          disabled={authBusy}
          onClick={actions.logout}
        />
      </>
    );
  }
  return (
    <>
      {authChecking && <span className={styles.authInlineNote}>Checking account...</span>}
      <TopActionButton
        icon={authBusy ? 'pi pi-spin pi-spinner' : 'pi pi-user'}
        label={authBusy ? 'Waiting browser...' : 'Connect'}
        disabled={authChecking || authBusy}
        onClick={actions.connect}
      />
      {authBusy && <TopActionButton icon="pi pi-times" label="Cancel" onClick={actions.cancel} />}
    </>
  );
});

export const AccountStatusItems = memo(function AccountStatusItems() {
  const { accountUser, authChecking, authError, credits } = useStudio((s) => s.account);
  let label = 'Not signed in';
  if (accountUser) label = accountDisplayName(accountUser);
  else if (authChecking) label = 'Checking account...';
  return (
    <>
      <span className={`${chromeStyles.statusBarItem} ${styles.statusBarUser}`} title={label}>
        <i className="pi pi-user" aria-hidden="true" /> <span className={styles.statusBarUserName}>{label}</span>
      </span>
      {accountUser && (
        <span className={chromeStyles.statusBarItem}>
          <i className="pi pi-wallet" aria-hidden="true" /> {creditsChip(credits).text}
        </span>
      )}
      {authError !== '' && (
        <span className={`${chromeStyles.statusBarItem} ${styles.statusBarAuthError}`} title={authError}>
          {authError}
        </span>
      )}
    </>
  );
});
