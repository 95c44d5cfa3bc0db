import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { classWords, keepUsedRules } from './build/keepUsedRules.js';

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

// PrimeFlex is some 360 KB of utility classes, nearly all unused: the main style sheet keeps the ones the
// page's modules name.
function usedPrimeFlexOnly() {
  return {
    name: 'quillory-used-primeflex-only',
    enforce: 'pre',
    transform(code, id) {
      if (!/primeflex[\\/]primeflex(\.min)?\.css/.test(id)) return null;
      const used = classWords(pageSources(path.join(path.dirname(fileURLToPath(import.meta.url)), 'src')));
      return { code: keepUsedRules(code, used), map: null };
    },
  };
}

// JSX goes through esbuild with the automatic runtime; no React plugin needed.
export default defineConfig({
  base: '/',
  plugins: [dropThemeWebFonts(), usedPrimeFlexOnly()],
  esbuild: { jsx: 'automatic' },
  css: {
    modules: { generateScopedName: '[local]_[hash:base64:5]' },
  },
  // The export worker (SheetJS inside) is a module of its own in ui/dist.
  worker: { format: 'es' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      // One interface bundle: the dialogs are mounted on first use, but their code travels in the bundle
      // rather than in chunks of its own. SheetJS alone is a chunk of its own, loaded on the first CSV or XLSX
      // export, so start-up never parses it.
      output: {
        manualChunks: (id) => (/[\\/]node_modules[\\/](xlsx|adler-32|cfb|codepage|crc-32|frac|ssf|wmf|word)[\\/]/.test(id) ? 'xlsx' : 'index'),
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
    // Screen tests render whole screens in jsdom; on a small, busy CI machine they need room.
    testTimeout: 20000,
  },
});
