import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, test } from 'vitest';
import { folderCycles, folderEdges } from './folderImports.js';

const src = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'src');

describe('imports between the folders of ui/src', () => {
  const edges = folderEdges(src);

  test('run one way only: no folder is reached back from a folder it imports', () => {
    const cycles = folderCycles(edges).map((cycle) => {
      const lines = cycle.slice(1).map((to, i) => `${cycle[i]} -> ${to}: ${edges.get(`${cycle[i]} -> ${to}`)[0]}`);
      return lines.join('\n');
    });
    expect(cycles).toEqual([]);
  });

  test('the root sits on top and the shared helpers at the bottom', () => {
    const into = (folder) => [...edges.keys()].filter((k) => k.endsWith(` -> ${folder}`)).map((k) => k.split(' -> ')[0]);
    const outOf = (folder) => [...edges.keys()].filter((k) => k.startsWith(`${folder} -> `)).map((k) => k.split(' -> ')[1]);
    expect(into('app')).toEqual(['.']);
    expect(outOf('shared').every((to) => to === 'bridge' || to === 'assets')).toBe(true);
  });
});

describe('the folder graph reader', () => {
  const root = mkdtempSync(path.join(tmpdir(), 'qy-folders-'));
  afterAll(() => rmSync(root, { recursive: true, force: true }));
  const write = (file, text) => {
    mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    writeFileSync(path.join(root, file), text);
  };

  test('finds static, re-export, side-effect and dynamic imports, and a pair and a longer cycle', () => {
    write('a/x.js', "import { y } from '../b/y.js';\nexport { z } from '../c/z.js';\n");
    write('b/y.js', "const later = () => import('../a/x.js');\n");
    write('c/z.js', "import '../d/w.css';\n");
    write('d/w.js', "import q from '../a/x.js';\n");
    write('d/w.css', '');
    write('a/x.test.js', "import '../e/never.js';\n");
    const edges = folderEdges(root);
    expect([...edges.keys()].sort()).toEqual(['a -> b', 'a -> c', 'b -> a', 'c -> d', 'd -> a']);
    expect(folderCycles(edges).map((c) => c.join(' '))).toEqual(['a b a', 'a c d a']);
  });
});
