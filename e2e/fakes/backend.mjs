// A fake of the maker's backend on 127.0.0.1 for end-to-end runs: the desktop sign-in sessions, refresh,
// verify and logout, the credits balance, the assistant operations and the telemetry endpoints. Point the app
// at it with QUILLORY_BACKEND_BASE_URL = fake.baseUrl.
//
//   const fake = await startFakeBackend({ user, credits });
//   fake.loginUrl(sessionId)        // the sign-in page a browser opens: a GET there completes the session
//   fake.expireAccessTokens()       // every access token issued so far is refused from now on (401)
//   fake.assistantResult(op, body)  // the canned reply body of an assistant operation
//   fake.requests                   // every request, in arrival order: { method, path, query, cookies, body }
//   fake.batches                    // the telemetry batches received (arrays of records)
//   await fake.close();
//   signingBrowser(fake, dir)       // PATH for App.launch: an xdg-open that opens the backend's pages as a browser would
import { mkdirSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const BASE_PATH = '/v1/quillory';

const STATUS_TEXT = { 200: 'OK', 202: 'Accepted', 204: 'No Content', 401: 'Unauthorized', 404: 'Not Found', 410: 'Gone' };

function readBody(req) {
  return new Promise((resolve) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => resolve(Buffer.concat(parts).toString('utf8')));
  });
}

function parseCookies(header) {
  const out = {};
  for (const part of String(header || '').split(';')) {
    const at = part.indexOf('=');
    if (at > 0) out[part.slice(0, at).trim()] = part.slice(at + 1).trim();
  }
  return out;
}

export async function startFakeBackend({
  user = { id: 'user-42', companyID: 'company-7', firstName: 'Ada', lastName: 'Lovelace', email: 'ada@example.org' },
  credits = { currentPlan: 150, purchased: 25.5 },
} = {}) {
  const requests = [];
  const batches = [];
  const sessions = new Map(); // id -> { state: 'pending' | 'completed' | 'delivered', accessToken, refreshToken }
  const validAccess = new Set();
  const validRefresh = new Set();
  const results = new Map();
  let issued = 0;
  let origin = '';

  const issue = () => {
    issued += 1;
    const tokens = { accessToken: `acc-${issued}`, refreshToken: `ref-${issued}` };
    validAccess.add(tokens.accessToken);
    validRefresh.add(tokens.refreshToken);
    return tokens;
  };

  const send = (res, status, body, headers = {}) => {
    const text = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, STATUS_TEXT[status], {
      ...(text ? { 'Content-Type': 'application/json' } : {}),
      'Content-Length': Buffer.byteLength(text),
      ...headers,
    });
    res.end(text);
  };

  // The page's own request (the erase) comes from the app's origin: answer its preflight.
  const cors = (req) => ({
    'Access-Control-Allow-Origin': req.headers.origin || '*',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
    'Access-Control-Allow-Headers': 'Content-Type',
  });

  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const text = await readBody(req);
    let body = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = text;
    }
    const cookies = parseCookies(req.headers.cookie);
    const path = url.pathname.startsWith(BASE_PATH) ? url.pathname.slice(BASE_PATH.length) : url.pathname;
    requests.push({ method: req.method, path, query: url.search, cookies, headers: req.headers, body, at: Date.now() });
    const signedIn = validAccess.has(cookies.accessToken);

    if (req.method === 'GET' && url.pathname === '/login') {
      const session = sessions.get(url.searchParams.get('session'));
      if (!session) return send(res, 404, { message: 'no such session' });
      if (session.state === 'pending') Object.assign(session, { state: 'completed' }, issue());
      return send(res, 200, { ok: true });
    }
    if (req.method === 'POST' && path === '/auth/desktop/session') {
      const id = `sess-${sessions.size + 1}`;
      sessions.set(id, { state: 'pending' });
      return send(res, 200, { sessionId: id, loginUrl: `${origin}/login?session=${id}`, expiresAt: '' });
    }
    if (req.method === 'GET' && path.startsWith('/auth/desktop/session/')) {
      const session = sessions.get(path.slice('/auth/desktop/session/'.length));
      if (!session || session.state === 'delivered') return send(res, 404, { message: 'consumed' });
      if (session.state === 'pending') return send(res, 200, { status: 'pending' });
      session.state = 'delivered';
      return send(res, 200, {
        status: 'completed',
        accessToken: session.accessToken,
        refreshToken: session.refreshToken,
        userEmail: user.email,
      });
    }
    if (req.method === 'POST' && path === '/auth/refresh') {
      if (!validRefresh.has(cookies.refreshToken)) return send(res, 401, { message: 'refresh refused' });
      validRefresh.delete(cookies.refreshToken);
      return send(res, 200, { data: { tokens: issue() } });
    }
    if (req.method === 'GET' && path === '/auth/verify') {
      if (!signedIn) return send(res, 401, { message: 'expired' });
      return send(res, 200, { authenticated: true, user });
    }
    if (req.method === 'POST' && path === '/auth/logout') {
      validAccess.delete(cookies.accessToken);
      validRefresh.delete(cookies.refreshToken);
      return send(res, 204);
    }
    if (req.method === 'GET' && path === '/subscriptions/current') {
      if (!signedIn) return send(res, 401, '');
      return send(res, 200, { data: { tokens: credits } });
    }
    const assistantPrefix = '/gateway/quillory-registry-service/registry/quill-assistant/';
    if (req.method === 'POST' && path.startsWith(assistantPrefix)) {
      if (!signedIn) return send(res, 401, { message: 'Unauthorized' });
      const operation = path.slice(assistantPrefix.length);
      return send(res, 200, { operation, creditsBurned: 0.25, result: results.get(operation) ?? {} });
    }
    if (req.method === 'POST' && path === '/telemetry/events') {
      batches.push(Array.isArray(body?.events) ? body.events : []);
      return send(res, 202);
    }
    if (path === '/telemetry/erase') {
      if (req.method === 'OPTIONS') return send(res, 204, undefined, cors(req));
      if (req.method === 'POST') return send(res, 202, { erased: true }, cors(req));
    }
    return send(res, 404, { message: 'no route' });
  });

  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

  return {
    origin,
    baseUrl: origin + BASE_PATH,
    requests,
    batches,
    loginUrl: (sessionId) => `${origin}/login?session=${sessionId}`,
    of: (method, path) => requests.filter((r) => r.method === method && r.path === path),
    expireAccessTokens: () => validAccess.clear(),
    assistantResult: (operation, result) => results.set(operation, result),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

// A stand-in for the desktop's xdg-open, in `dir`, that "signs in" on the fake backend's login page as a browser
// would (a GET there completes the session) and notes every address it is handed in `dir`/opened.txt. Gives the
// PATH to start the program with.
export function signingBrowser(fake, dir) {
  const bin = path.join(dir, 'fake-bin');
  mkdirSync(bin, { recursive: true });
  const log = path.join(dir, 'opened.txt');
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh
printf '%s\\n' "$1" >> '${log}'
case "$1" in
  '${fake.origin}'/*) exec '${process.execPath}' -e 'fetch(process.argv[1]).then(() => {}, () => process.exit(1))' "$1" ;;
esac
exit 0
`, { mode: 0o755 });
  return `${bin}:${process.env.PATH}`;
}
