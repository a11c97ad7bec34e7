// Lint: the layer rules of the interface. Screens sit above the bridge and the
// catalogue and below app/; each tool family's tools.ts is the only part of a
// screen folder the catalogue may read (it loads its screens lazily).
import importPlugin from 'eslint-plugin-import';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['src/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaVersion: 'latest', sourceType: 'module', ecmaFeatures: { jsx: true } },
    },
    plugins: { import: importPlugin },
    settings: {
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js', '.json'] } },
    },
    rules: {
      // Vite's ?raw imports name a file as text; the resolver can't see the suffix.
      'import/no-unresolved': ['error', { ignore: ['\\?raw$'] }],
      // Loops and imports between tool families are checked by
      // tests/import-graph.test.ts, which also counts type-only and lazy
      // imports (the plugin's cycle rule skips those and is slow).
      'import/no-restricted-paths': [
        'error',
        {
          zones: [
            { target: './src/screens', from: './src/app', message: 'Screens never import the application shell.' },
            { target: './src/bridge', from: ['./src/screens', './src/app', './src/catalog'], message: 'The bridge imports no screen, catalogue or shell.' },
            {
              target: './src/catalog',
              from: './src/screens/**',
              except: ['**/src/screens/*/tools.ts'],
              message: 'The catalogue reads only the families\' tools.ts, never a screen.',
            },
            { target: './src/catalog', from: './src/app', message: 'The catalogue sits below the application shell.' },
          ],
        },
      ],
    },
  },
);
