import { defineConfig } from 'vitest/config';

// One module script and one stylesheet, nothing else: the host embeds the
// build folder as a fixed asset table and its policy refuses inline scripts.
export default defineConfig({
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    target: 'chrome102',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx,mjs}'],
    setupFiles: ['./tests/setup.ts'],
    // Vitest empties every stylesheet but the résumé's, which its tests read
    // as text (?raw).
    css: { include: [/cvDocument\.css/] },
    // Generous limits: the suite also runs while the C++ build loads the machine.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
