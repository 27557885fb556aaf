import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { resetStores } from './resetStores';
import { installFakeBridge } from './fakeBridge';

// Each test starts like a freshly loaded page: empty storage, default stores, an idle bridge.
beforeEach(() => {
  window.localStorage.clear();
  document.documentElement.removeAttribute('style');
  installFakeBridge();
  resetStores();
});

afterEach(() => {
  cleanup();
});
