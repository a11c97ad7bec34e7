import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { downloadStore } from '../src/bridge/downloadStore';

// The first render of the whole route table is slow on a loaded machine: the
// first test of a screen's file took 16 to 20 s with every core busy. Every
// wait in the tests is for something to appear or go away, none for nothing
// to happen, so a longer wait only costs time when a test fails.
configure({ asyncUtilTimeout: 20_000 });

// A file that runs in plain Node (`@vitest-environment node`) has no page to set up.
const page = typeof document !== 'undefined';

// Tool screens load lazily. Loading their modules first keeps a screen's first
// render from spending the tests' waiting time on compiling it.
beforeAll(async () => {
  if (!page) return;
  const screens = import.meta.glob(['../src/screens/**/*.tsx', '!../src/screens/**/*.test.tsx']);
  await Promise.all(Object.values(screens).map((load) => load()));
});

afterEach(() => {
  if (!page) return;
  cleanup();
  downloadStore.reset();
  localStorage.clear();
});
