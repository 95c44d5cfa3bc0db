import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// A stand-in for the shell whose commands answer from `routes` (a value, a function of the arguments, or a
// function that throws for a failed command). Every call is recorded.
function fakeShell(routes = {}) {
  const calls = [];
  window.__QUILLORY__ = {
    settings: {},
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const route = routes[cmd];
      if (route === undefined) {
        if (cmd === 'account_tokens_load') return Promise.resolve(null);
        if (cmd === 'account_tokens_save' || cmd === 'account_tokens_clear') return Promise.resolve(null);
        return Promise.reject(`Command ${cmd} not found`);
      }
      try {
        return Promise.resolve(typeof route === 'function' ? route(args) : route);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: () => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
  };
  return { calls, of: (cmd) => calls.filter((c) => c.cmd === cmd) };
}

async function load() {
  vi.resetModules();
  return { ...(await import('./account.js')), tokens: await import('./tokens.js') };
}

afterEach(() => {
  vi.useRealTimers();
  delete window.__QUILLORY__;
});

describe('readSessionReply', () => {
  const user = { id: 'u1', email: 'a@b.c' };
  test.each([
    ['a user under data and no flag', { data: { user } }, true],
    ['a user at the top with authenticated true', { authenticated: true, user }, true],
    ['authenticated false with a user', { authenticated: false, user }, false],
    ['authenticated true without a user', { authenticated: true }, false],
    ['a flag that is not a boolean', { authenticated: 'yes', user }, true],
    ['a null top flag falls back to data.authenticated false', { authenticated: null, user, data: { authenticated: false } }, false],
    ['a top user wins over data.user', { user, data: { user: { id: 'other' } } }, true],
    ['a user that is an array', { user: [user] }, false],
    ['data that is an array', { data: [{ user }] }, false],
    ['a JSON array', [{ user }], false],
    ['a text', 'ok', false],
    ['null', null, false],
  ])('%s', async (_name, reply, authenticated) => {
    const { readSessionReply } = await load();
    const result = readSessionReply(reply);
    expect(result.authenticated).toBe(authenticated);
    if (authenticated) expect(result.user).toEqual(Array.isArray(reply) ? null : reply.user ?? reply.data.user);
    else expect(result.user).toBeNull();
  });
});

describe('findRefreshedTokens', () => {
  test.each([
    ['top-level camelCase', { accessToken: 'a', refreshToken: 'r' }, 'a', 'r'],
    ['snake_case under data', { data: { access_token: 'a', refresh_token: 'r' } }, 'a', 'r'],
    ['data.tokens before tokens', { data: { tokens: { access_token: 'inner' } }, tokens: { accessToken: 'outer' } }, 'inner', null],
    ['every key of one object before the next', { access_token: 'top', data: { accessToken: 'data' } }, 'top', null],
    ['a blank value is passed over', { accessToken: '  ', tokens: { accessToken: ' kept ' } }, ' kept ', null],
    ['a number is no token', { accessToken: 5 }, null, null],
    ['an array reply', [{ accessToken: 'a' }], null, null],
  ])('%s', async (_name, reply, access, refresh) => {
    const { findRefreshedTokens } = await load();
    expect(findRefreshedTokens(reply)).toEqual({ accessToken: access, refreshToken: refresh });
  });
});

describe('isExpiredSessionError', () => {
  test.each([
    ['Server error 401 Unauthorized: ', true],
    ['server error  401: gone', true],
    ['Server error\t401 x', true],
    ['HTTP 401   unauthorized', true],
    [new Error('Server error 401 Unauthorized: {}'), true],
    ['Server error 500 Internal Server Error: 401 apples', false],
    ['Server error 4010 x', false],
    ['Server error401 x', false],
    ['Network error: connection refused', false],
    [{ message: 42 }, false],
    [null, false],
  ])('%s → %s', async (error, expected) => {
    const { isExpiredSessionError } = await load();
    expect(isExpiredSessionError(error)).toBe(expected);
  });
});

describe('credits chip, display name and login address', () => {
  test.each([
    [null, 'Credits --', 'creditsChipPending'],
    [{ total: 0 }, '$0.00', 'creditsChipCritical'],
    [{ total: -3 }, '$-3.00', 'creditsChipCritical'],
    [{ total: 12.5 }, '$12.50', 'creditsChipLow'],
    [{ total: 19.999 }, '$20.00', 'creditsChipLow'],
    [{ total: 20 }, '$20.00', 'creditsChipOk'],
  ])('credits %j show %s in %s', async (credits, text, variant) => {
    const { creditsChip } = await load();
    expect(creditsChip(credits)).toEqual({ text, variant });
  });

  test.each([
    [null, ''],
    [{ firstName: 'Ada' }, 'Ada'],
    [{ firstName: 'Ada', lastName: 'Lovelace' }, 'Ada Lovelace'],
    [{ firstName: ' ', lastName: '', email: ' ' }, 'Hollowmere account'],
    [{ firstName: '', email: ' ada@x.org' }, ' ada@x.org'],
    [{ firstName: 7, lastName: 'Byron' }, 'Byron'],
  ])('display name of %j is %j', async (user, name) => {
    const { accountDisplayName } = await load();
    expect(accountDisplayName(user)).toBe(name);
  });

  test.each([
    ['https://hollowmere.app:8443/login?s=1#top', 'https://www.hollowmere.app:8443/login?s=1#top'],
    ['http://www.hollowmere.com/auth', 'http://www.hollowmere.app/auth'],
    ['https://hollowmere.com/auth?x=y', 'https://www.hollowmere.app/auth?x=y'],
    ['https://www.hollowmere.app/auth', 'https://www.hollowmere.app/auth'],
    ['http://127.0.0.1:4000/login?session=s', 'http://127.0.0.1:4000/login?session=s'],
    ['not an address', 'not an address'],
  ])('canonicalLoginUrl(%s)', async (address, expected) => {
    fakeShell();
    const { canonicalLoginUrl } = await load();
    expect(canonicalLoginUrl(address)).toBe(expected);
  });
});

describe('desktopLogin', () => {
  beforeEach(() => vi.useFakeTimers());

  const start = { sessionId: 's-1', loginUrl: 'http://127.0.0.1:1/login', expiresAt: '' };

  async function run(polls, { signal, routes = {} } = {}) {
    let n = 0;
    const shell = fakeShell({
      start_desktop_auth: start,
      open_auth_in_browser: null,
      poll_desktop_auth: () => {
        const answer = polls[Math.min(n, polls.length - 1)];
        n += 1;
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
      ...routes,
    });
    const m = await load();
    const outcome = m.desktopLogin('login', signal).then(() => 'resolved', (e) => e);
    return { shell, m, outcome };
  }

  test('polls every 2.5 s after the browser opened, then stores both tokens', async () => {
    const { shell, m, outcome } = await run([
      { status: 'pending' },
      { status: 'pending' },
      { status: 'completed', accessToken: 'A1', refreshToken: 'R1' },
    ]);
    await vi.advanceTimersByTimeAsync(2_499);
    expect(shell.of('poll_desktop_auth')).toHaveLength(0);
    expect(shell.of('open_auth_in_browser')[0].args).toEqual({ url: start.loginUrl });
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.of('poll_desktop_auth')).toHaveLength(1);
    expect(shell.of('poll_desktop_auth')[0].args).toEqual({ sessionId: 's-1' });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await outcome).toBe('resolved');
    expect(await m.tokens.getAccessToken()).toBe('A1');
    expect(await m.tokens.getRefreshToken()).toBe('R1');
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.of('account_tokens_save').at(-1).args).toEqual({ accessToken: 'A1', refreshToken: 'R1' });
  });

  test.each([
    ['completed without an access token', { status: 'completed', accessToken: '' }, 'Authentication completed without an access token.'],
    ['expired', { status: 'expired' }, 'Login session expired. Please try again.'],
    ['consumed', { status: 'consumed' }, 'Login session already used. Please try again.'],
    ['a failed poll', new Error('Poll error 500: boom'), 'Poll error 500: boom'],
  ])('%s ends the sign-in with its text and stores nothing', async (_name, answer, text) => {
    const { shell, outcome } = await run([answer]);
    await vi.advanceTimersByTimeAsync(2_500);
    expect(await outcome).toBe(text);
    expect(shell.of('account_tokens_save')).toHaveLength(0);
    expect(shell.of('poll_desktop_auth')).toHaveLength(1);
  });

  test('a completed answer without a refresh token removes the stored one', async () => {
    const { shell, m, outcome } = await run([{ status: 'completed', accessToken: 'A2', refreshToken: null }]);
    await vi.advanceTimersByTimeAsync(2_500);
    expect(await outcome).toBe('resolved');
    expect(await m.tokens.getRefreshToken()).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.of('account_tokens_save').at(-1).args).toEqual({ accessToken: 'A2', refreshToken: '' });
  });

  test('any other status polls on until the 10-minute deadline, with one poll after a wait that began before it', async () => {
    const { shell, outcome } = await run([{ status: 'waiting' }]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(await outcome).toBe('Login timed out. Please try again.');
    expect(shell.of('poll_desktop_auth')).toHaveLength(240);
  });

  test.each([
    ['no session id', { loginUrl: 'http://x/' }, 'Failed to create desktop auth session.'],
    ['an empty login address', { sessionId: 's', loginUrl: '' }, 'Failed to create desktop auth session.'],
  ])('a start reply with %s fails', async (_name, reply, text) => {
    const { shell, outcome } = await run([{ status: 'pending' }], { routes: { start_desktop_auth: reply } });
    expect(await outcome).toBe(text);
    expect(shell.of('open_auth_in_browser')).toHaveLength(0);
  });

  test('a browser that cannot be opened ends the sign-in with the command\'s text', async () => {
    const { shell, outcome } = await run([{ status: 'pending' }], {
      routes: { open_auth_in_browser: () => { throw 'Failed to open browser: no handler'; } },
    });
    expect(await outcome).toBe('Failed to open browser: no handler');
    expect(shell.of('poll_desktop_auth')).toHaveLength(0);
  });

  test('cancel during a wait ends at once with the cancel text; a handle cancelled before start still opens the browser', async () => {
    const handle = new AbortController();
    const { shell, outcome } = await run([{ status: 'pending' }], { signal: handle.signal });
    await vi.advanceTimersByTimeAsync(1_000);
    handle.abort();
    expect(await outcome).toBe('Login cancelled by user');
    expect(shell.of('poll_desktop_auth')).toHaveLength(0);

    const early = new AbortController();
    early.abort();
    const second = await run([{ status: 'pending' }], { signal: early.signal });
    expect(await second.outcome).toBe('Login cancelled by user');
    expect(second.shell.of('open_auth_in_browser')).toHaveLength(1);
  });
});

describe('session, refresh and credits', () => {
  test('first start without tokens: no verify, one refresh with an empty token, not authenticated', async () => {
    const shell = fakeShell({ refresh_auth_token: () => { throw 'Refresh failed 401 Unauthorized: '; } });
    const { resumeSession } = await load();
    expect(await resumeSession()).toEqual({ authenticated: false, user: null });
    expect(shell.of('verify_auth_session')).toHaveLength(0);
    expect(shell.of('refresh_auth_token').map((c) => c.args)).toEqual([{ refreshToken: '' }]);
  });

  test('an expired access token with a valid refresh token: verify, refresh, verify again signs in', async () => {
    const user = { id: 'u1', companyID: 'c1' };
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'old', refreshToken: 'R' },
      verify_auth_session: ({ accessToken }) => (accessToken === 'new' ? { user } : { authenticated: false, user: null }),
      refresh_auth_token: { data: { tokens: { accessToken: 'new' } } },
    });
    const { resumeSession, tokens } = await load();
    expect(await resumeSession()).toEqual({ authenticated: true, user });
    expect(shell.of('verify_auth_session').map((c) => c.args.accessToken)).toEqual(['old', 'new']);
    expect(shell.of('refresh_auth_token').map((c) => c.args)).toEqual([{ refreshToken: 'R' }]);
    expect(await tokens.getRefreshToken()).toBe('R');
  });

  test('a credits call refused with 401 refreshes once and calls once more with the new token', async () => {
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'old', refreshToken: 'R' },
      fetch_credits_balance: ({ accessToken }) => {
        if (accessToken !== 'new') throw 'Server error 401 Unauthorized: ';
        return { currentPlan: 150, purchased: '25.5', total: 175.5 };
      },
      refresh_auth_token: { accessToken: 'new', refreshToken: 'R2' },
    });
    const { fetchCredits } = await load();
    expect(await fetchCredits()).toEqual({ currentPlan: 150, purchased: 25.5, total: 175.5 });
    expect(shell.of('fetch_credits_balance').map((c) => c.args.accessToken)).toEqual(['old', 'new']);
    expect(shell.of('refresh_auth_token')).toHaveLength(1);
  });

  test.each([
    ['refused with 500: no refresh', () => { throw 'Server error 500 Internal Server Error: x'; }, 1, 0],
    ['refused with 401 twice: one refresh, then null', () => { throw 'Server error 401 Unauthorized: '; }, 2, 1],
  ])('credits %s', async (_name, credits, creditsCalls, refreshCalls) => {
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'A', refreshToken: 'R' },
      fetch_credits_balance: credits,
      refresh_auth_token: {},
    });
    const { fetchCredits } = await load();
    expect(await fetchCredits()).toBeNull();
    expect(shell.of('fetch_credits_balance')).toHaveLength(creditsCalls);
    expect(shell.of('refresh_auth_token')).toHaveLength(refreshCalls);
  });

  test.each([
    [{ currentPlan: 7, purchased: 'x', total: null }, { currentPlan: 7, purchased: 0, total: 0 }],
    [{ currentPlan: ' 12 ', purchased: true, total: '1e1' }, { currentPlan: 12, purchased: 0, total: 10 }],
    [[1, 2], { currentPlan: 0, purchased: 0, total: 0 }],
  ])('the credits record of %j', async (reply, expected) => {
    const { readCreditsRecord } = await load();
    expect(readCreditsRecord(reply)).toEqual(expected);
  });

  test('without an access token credits are null and nothing is called', async () => {
    const shell = fakeShell();
    const { fetchCredits } = await load();
    expect(await fetchCredits()).toBeNull();
    expect(shell.of('fetch_credits_balance')).toHaveLength(0);
  });

  test('logout that cannot reach the backend still clears both tokens', async () => {
    const shell = fakeShell({
      account_tokens_load: { accessToken: 'A', refreshToken: null },
      logout_auth_session: () => { throw 'Network error: connection refused'; },
    });
    const { logoutAccount, tokens } = await load();
    await logoutAccount();
    expect(shell.of('logout_auth_session')[0].args).toEqual({ accessToken: 'A', refreshToken: null });
    expect(shell.of('account_tokens_clear')).toHaveLength(1);
    expect(await tokens.getAccessToken()).toBeNull();
  });

  test('a page command that fails falls back to a new webview window', async () => {
    fakeShell({ open_auth_in_browser: () => { throw 'Failed to open browser: x'; } });
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const { openTopUpPage } = await load();
    await openTopUpPage();
    expect(open).toHaveBeenCalledWith('https://www.hollowmere.app/billing/top-up', '_blank', 'noopener,noreferrer');
    open.mockRestore();
  });
});

describe('the studio state', () => {
  test('a reset of the studio keeps the account signed in', async () => {
    const { initialStudioState, studioReducer } = await import('../studio/studioStore.jsx');
    const signedIn = { ...initialStudioState(), account: { ...initialStudioState().account, accountUser: { id: 'u' } } };
    expect(studioReducer(signedIn, { type: 'studioReset' }).account.accountUser).toEqual({ id: 'u' });
  });
});
