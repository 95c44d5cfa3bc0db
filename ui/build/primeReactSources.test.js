import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, test } from 'vitest';
import { primeReactSources } from './primeReactSources.js';

// A package folder with three modules: "a" imports "b"; "c" is never imported.
const root = mkdtempSync(path.join(tmpdir(), 'qy-prime-'));
function module(name, text) {
  const dir = path.join(root, 'primereact', name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ main: './x.cjs.js', module: './x.esm.js' }));
  writeFileSync(path.join(dir, 'x.esm.js'), text);
}
module('a', "import { B } from 'primereact/b';\nexport const A = 'p-a';");
module('b', "export const B = 'p-b';");
module('c', "export const C = 'p-c';");
afterAll(() => rmSync(root, { recursive: true, force: true }));

describe('primeReactSources', () => {
  test.each([
    ['a module and the modules it imports', ["import { A } from 'primereact/a';"], ['p-a', 'p-b']],
    ['a lazily imported module', ["const load = () => import('primereact/b');"], ['p-b']],
    ['each module once', ["import 'x'; import { A } from 'primereact/a';", "import { B } from 'primereact/b';"], ['p-a', 'p-b']],
    ['the theme sheets are no modules', ["import url from 'primereact/resources/themes/x/theme.css?url';"], []],
  ])('%s', (_, page, classes) => {
    const found = primeReactSources(page, root).map((text) => /'(p-\w+)'/.exec(text)[1]).sort();
    expect(found).toEqual(classes);
  });

  test('a module the package does not have is an error, not a sheet with rules missing', () => {
    expect(() => primeReactSources(["import { X } from 'primereact/nosuch';"], root)).toThrow('primereact/nosuch');
  });
});
