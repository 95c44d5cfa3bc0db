import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { classWords, keepUsedComponentRules, keepUsedRules } from './build/keepUsedRules.js';
import { primeReactSources } from './build/primeReactSources.js';

// The text faces stay the installed system fonts: the PrimeReact theme sheets declare a web font of their
// own ("Inter var"), whose files we don't ship. Their font stacks fall back to the generic family.
function dropThemeWebFonts() {
  return {
    name: 'quillory-drop-theme-web-fonts',
    enforce: 'pre',
    transform(code, id) {
      if (!/primereact[\\/]resources[\\/]themes[\\/].*\.css/.test(id)) return null;
      return { code: code.replace(/@font-face\s*\{[^}]*\}/g, ''), map: null };
    },
  };
}

function pageSources(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...pageSources(file));
    else if (/\.(js|jsx)$/.test(entry.name) && !/\.test\./.test(entry.name)) out.push(readFileSync(file, 'utf8'));
  }
  return out;
}

const uiRoot = path.dirname(fileURLToPath(import.meta.url));

// A vendor style sheet cut down to what the page can use: `keep(code, words)` with the class words that
// `words()` reads, once a build.
function usedRulesOnly({ name, sheet, words, keep }) {
  let read = null;
  return {
    name,
    enforce: 'pre',
    buildStart() {
      read = null;
    },
    transform(code, id) {
      if (!sheet.test(id)) return null;
      if (!read) read = words();
      return { code: keep(code, read), map: null };
    },
  };
}

const pageWords = () => pageSources(path.join(uiRoot, 'src'));
// The page's sources with those of the PrimeReact modules it imports (`only` picks among the latter).
const withPrimeReact = (page, only = () => true) =>
  [...page, ...primeReactSources(page, path.join(uiRoot, 'node_modules')).filter(only)];

// PrimeFlex is some 360 KB of utility classes, nearly all unused: the main style sheet keeps the ones the
// page's modules name.
const usedPrimeFlexOnly = () => usedRulesOnly({
  name: 'quillory-used-primeflex-only',
  sheet: /primeflex[\\/]primeflex(\.min)?\.css/,
  words: () => classWords(pageWords()),
  keep: keepUsedRules,
});

// PrimeIcons' sheet has a rule for each of its ~300 icons; the page and the PrimeReact modules it imports
// name a few dozen. The font faces, the base rules and the spin animation stay. primereact/api lists every
// icon name (PrimeIcons), which the page does not use.
const usedIconsOnly = () => usedRulesOnly({
  name: 'quillory-used-icons-only',
  sheet: /primeicons[\\/]primeicons\.css$/,
  words: () => classWords(withPrimeReact(pageWords(), (t) => !/\bPrimeIcons = /.test(t))),
  keep: keepUsedRules,
});

// The theme sheets hold rules for every PrimeReact component; the page draws a dozen. Each keeps its tokens and
// every rule of the components the page's PrimeReact modules name, so the sheet parsed before the first frame
// is the part the page can use. The sheet itself (Vite reads it as "…theme.css?transform-only"), not the
// module that hands out its address ("…theme.css?url").
const usedThemeRulesOnly = () => usedRulesOnly({
  name: 'quillory-used-theme-rules-only',
  sheet: /primereact[\\/]resources[\\/]themes[\\/][^?]*\.css(\?transform-only)?$/,
  words: () => classWords(withPrimeReact(pageWords())),
  keep: keepUsedComponentRules,
});

const WORKBOOK = path.join(uiRoot, 'src', 'compare', 'workbook.js');
const SHEETJS_URL_ID = 'virtual:sheetjs-url';

// SheetJS ships once: the workbook module (the one that imports it) is an entry chunk of the page's build,
// whose exports keep their names, and the export worker (a build of its own) loads it by the address the
// page takes from "virtual:sheetjs-url". The page loads the same chunk where no worker starts.
function sheetJsChunk() {
  let build = false;
  let ref = null;
  return {
    name: 'quillory-sheetjs-chunk',
    configResolved(config) {
      build = config.command === 'build';
    },
    buildStart() {
      ref = build ? this.emitFile({ type: 'chunk', id: WORKBOOK, name: 'xlsx', preserveSignature: 'strict' }) : null;
    },
    resolveId(id) {
      return id === SHEETJS_URL_ID ? `\0${SHEETJS_URL_ID}` : null;
    },
    load(id) {
      if (id !== `\0${SHEETJS_URL_ID}`) return null;
      return ref
        ? `export default import.meta.ROLLUP_FILE_URL_${ref};`
        : `export default '/src/compare/workbook.js';`;
    },
  };
}

// The modules the page's entry reaches through static imports alone: they make the first frame. Worked out
// once per build, when Rollup first asks for a module's chunk (the module graph is complete by then). The
// workbook module is an entry too, but not the page's.
const reachedPerGraph = new WeakMap();
function staticallyReached({ getModuleIds, getModuleInfo }) {
  const key = getModuleInfo;
  if (reachedPerGraph.has(key)) return reachedPerGraph.get(key);
  const reached = new Set([...getModuleIds()].filter((id) => getModuleInfo(id)?.isEntry && id !== WORKBOOK));
  const todo = [...reached];
  while (todo.length) {
    for (const next of getModuleInfo(todo.pop())?.importedIds ?? []) {
      if (!reached.has(next)) {
        reached.add(next);
        todo.push(next);
      }
    }
  }
  reachedPerGraph.set(key, reached);
  return reached;
}

// JSX goes through esbuild with the automatic runtime; no React plugin needed.
export default defineConfig({
  base: '/',
  plugins: [dropThemeWebFonts(), usedThemeRulesOnly(), usedPrimeFlexOnly(), usedIconsOnly(), sheetJsChunk()],
  esbuild: { jsx: 'automatic' },
  css: {
    modules: { generateScopedName: '[local]_[hash:base64:5]' },
  },
  // The export worker is a module of its own in ui/dist; SheetJS is not in it (see sheetJsChunk).
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One main style sheet, as before the split: the deferred modules' few rules keep their place in it, ahead
    // of the theme sheet, so a first open draws exactly as it did.
    cssCodeSplit: false,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // Two interface chunks: what the first frame needs, and one deferred chunk with everything the page
      // reaches only through a dynamic import (the Settings screen, the dialogs, the compare and export
      // views), fetched once the first frame is drawn, so a first open finds it ready. SheetJS, with the one
      // module that imports it, is a chunk of its own: the export worker loads it when the export dialog
      // first opens (the page only where no worker starts).
      output: {
        // The one main sheet keeps the bundle's name.
        assetFileNames: (asset) => ((asset.names ?? [asset.name]).includes('style.css')
          ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]'),
        manualChunks: (id, meta) => {
          if (/[\\/]node_modules[\\/](xlsx|adler-32|cfb|codepage|crc-32|frac|ssf|wmf|word)[\\/]/.test(id)) return 'xlsx';
          if (id === WORKBOOK) return 'xlsx';
          return staticallyReached(meta).has(id) ? 'index' : 'deferred';
        },
      },
      onwarn(warning, warn) {
        // PrimeReact marks its modules 'use client'; meaningless in a single-page bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}', 'build/**/*.test.js'],
    // Screen tests render whole screens in jsdom and wait for what they need; these limits only end a test
    // that would hang, so they leave room for a small CI machine that is busy several times over.
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
