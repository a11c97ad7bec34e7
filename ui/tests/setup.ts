import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { downloadStore } from '../src/bridge/downloadStore';

// The first render of the whole route table is slow on a loaded machine.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  downloadStore.reset();
  localStorage.clear();
});
