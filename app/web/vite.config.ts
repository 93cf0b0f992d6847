// Builds the pages into dist/, which the program embeds and serves from
// memory under app://localhost/. Everything the page loads comes from the
// program itself, so no inline script or style may appear in the output:
// the page runs under the content-security policy of index.html.
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [svelte()],
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The polyfill would be an inline script; the web view preloads modules itself.
    modulePreload: { polyfill: false },
    // Small files stay files: an inlined asset would be a data: address in a style.
    assetsInlineLimit: 0,
    target: 'safari16',
    reportCompressedSize: false,
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'happy-dom',
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/setup.ts'],
  },
});
