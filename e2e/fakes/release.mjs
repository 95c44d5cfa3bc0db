// A fake release host on 127.0.0.1 for the self-updater's journeys: the manifest at /updater/latest.json
// and the package under /packages/, signed at call time with the build folder's test key by the minisign
// command. Point the program at it with QUILLORY_UPDATER_ENDPOINT = host.manifestUrl, and run one of the
// updater's test programs (they trust that key; the plain build has no key).
//
//   const build = updateTestBuild();          // { current, next, versions: { current, next }, key, pub }
//   const host = await startReleaseHost();
//   host.release({ version, file, notes, pubDate, delivery, tamper, signature });
//       // file: the package's path (e.g. build.next); delivery: 'whole' | 'cut' | 'fail';
//       // tamper: 'byte' (the served package differs from the signed one); signature: the .minisig text
//       // to publish instead of signing; notes/pubDate: null leaves them out
//   host.noRelease();                         // the manifest answers 404
//   host.requests                             // { method, path, answered } of every request, in arrival
//                                             // order; `answered` turns true once its reply has gone out
//   host.manifestChecks()                     // the manifest requests among them
//   await host.close();
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { buildDir } from '../lib/app.mjs';

// This machine's platform key in the manifest.
export const PLATFORM = process.arch === 'arm64' ? 'linux-aarch64' : 'linux-x86_64';

// The updater's test programs and key in the build folder (native/cmake/shell.cmake makes them).
export function updateTestBuild(dir = buildDir()) {
  const root = path.join(dir, 'update-test');
  const build = {
    current: path.join(root, 'current', 'quillory-desktop'),
    next: path.join(root, 'next', 'quillory-desktop'),
    key: path.join(root, 'key', 'release.key'),
    pub: path.join(root, 'key', 'release.pub'),
  };
  for (const f of Object.values(build))
    if (!existsSync(f)) throw new Error(`missing ${f}: build the updater's test programs (cmake --build)`);
  build.versions = JSON.parse(readFileSync(path.join(root, 'versions.json'), 'utf8'));
  return build;
}

// The .minisig text of `file`, signed with `key` (pre-hashed, or legacy with `legacy`).
export function signFile(file, key, { comment = 'quillory-desktop release', legacy = false } = {}) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'qy-sign-'));
  try {
    const sig = path.join(scratch, 'package.minisig');
    execFileSync('minisign', ['-S', '-s', key, '-m', file, '-x', sig, '-t', comment, ...(legacy ? ['-l'] : [])], {
      stdio: 'ignore',
    });
    return readFileSync(sig, 'utf8');
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

export async function startReleaseHost({ key = updateTestBuild().key } = {}) {
  let manifest = null;
  let pkg = null;
  const requests = [];
  let serial = 0;

  const server = http.createServer((req, res) => {
    const seen = { method: req.method, path: req.url, answered: false };
    requests.push(seen);
    res.on('close', () => {
      seen.answered = true;
    });
    if (req.url === '/updater/latest.json') {
      if (!manifest) {
        res.writeHead(404, { 'content-type': 'text/plain' }).end('no release');
        return;
      }
      res.writeHead(200, { 'content-type': 'application/json' }).end(manifest);
      return;
    }
    if (!pkg || req.url !== pkg.path) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('no such package');
      return;
    }
    if (pkg.delivery === 'fail') {
      res.writeHead(500, { 'content-type': 'text/plain' }).end('release host failed');
      return;
    }
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': pkg.bytes.length });
    if (pkg.delivery === 'cut') {
      // The whole length is announced; half arrives, then the connection goes.
      res.write(pkg.bytes.subarray(0, pkg.bytes.length >> 1), () => res.destroy());
      return;
    }
    res.end(pkg.bytes);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;

  return {
    origin,
    manifestUrl: `${origin}/updater/latest.json`,
    requests,
    manifestChecks: () => requests.filter((r) => r.path === '/updater/latest.json'),
    release({ version, file, notes = 'Release notes', pubDate = '2025-06-01T12:00:00Z', delivery = 'whole',
      tamper = null, signature = null, legacy = false }) {
      const bytes = Buffer.from(readFileSync(file));
      const sig = signature ?? signFile(file, key, { legacy });
      if (tamper === 'byte') bytes[bytes.length >> 1] ^= 1;
      serial += 1;
      pkg = { path: `/packages/${serial}/quillory-desktop`, bytes, delivery };
      const doc = { version, platforms: { [PLATFORM]: { url: `${origin}${pkg.path}`, signature: Buffer.from(sig).toString('base64') } } };
      if (notes !== null) doc.notes = notes;
      if (pubDate !== null) doc.pub_date = pubDate;
      manifest = JSON.stringify(doc);
      return doc;
    },
    noRelease() {
      manifest = null;
      pkg = null;
    },
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
