import { defineConfig } from 'vite';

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

// JSX goes through esbuild with the automatic runtime; no React plugin needed.
export default defineConfig({
  base: '/',
  plugins: [dropThemeWebFonts()],
  esbuild: { jsx: 'automatic' },
  css: {
    modules: { generateScopedName: '[local]_[hash:base64:5]' },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      onwarn(warning, warn) {
        // PrimeReact marks its modules 'use client'; meaningless in a single-page bundle.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{js,jsx}'],
    // Screen tests render whole screens in jsdom; on a small, busy CI machine they need room.
    testTimeout: 20000,
  },
});
