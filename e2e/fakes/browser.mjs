// A stand-in for the desktop's xdg-open, for a journey's throwaway HOME (`dirs` of makeHome): it records each
// address in <root>/opened.txt and "signs in" on the fake backend's login page, as a browser would. Gives the
// PATH that puts it first.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export function fakeBrowser(dirs, backend) {
  const bin = path.join(dirs.root, 'fake-bin');
  mkdirSync(bin, { recursive: true });
  const log = path.join(dirs.root, 'opened.txt');
  writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh
printf '%s\\n' "$1" >> '${log}'
case "$1" in
  '${backend.origin}'/*) exec '${process.execPath}' -e 'fetch(process.argv[1]).then(() => {}, () => process.exit(1))' "$1" ;;
esac
exit 0
`, { mode: 0o755 });
  return `${bin}:${process.env.PATH}`;
}

