// The sources of the PrimeReact modules a page uses: the ones its modules import, and those they import in
// turn, read from the package's ES module files.
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

const IMPORT = /from\s+['"](primereact\/[A-Za-z0-9_/-]+)['"]|import\s*\(\s*['"](primereact\/[A-Za-z0-9_/-]+)['"]\s*\)/g;

function specifiers(text) {
  return [...text.matchAll(IMPORT)].map((m) => m[1] ?? m[2]).filter((s) => !s.startsWith('primereact/resources/'));
}

// The ES module file of "primereact/<name>", or null when the package has no such module.
function moduleFile(nodeModules, specifier) {
  const dir = path.join(nodeModules, specifier);
  const manifest = path.join(dir, 'package.json');
  if (!existsSync(manifest)) return null;
  const entry = JSON.parse(readFileSync(manifest, 'utf8')).module;
  return entry ? path.join(dir, entry) : null;
}

export function primeReactSources(pageSources, nodeModules) {
  const seen = new Set();
  const out = [];
  const todo = pageSources.flatMap(specifiers);
  while (todo.length) {
    const specifier = todo.pop();
    if (seen.has(specifier)) continue;
    seen.add(specifier);
    const file = moduleFile(nodeModules, specifier);
    if (!file) throw new Error(`no ES module for ${specifier}`);
    const text = readFileSync(file, 'utf8');
    out.push(text);
    todo.push(...specifiers(text));
  }
  return out;
}
