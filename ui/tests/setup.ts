import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { downloadStore } from '../src/bridge/downloadStore';

afterEach(() => {
  cleanup();
  downloadStore.reset();
  localStorage.clear();
});
