import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { resetStores } from './resetStores';
import { installFakeBridge } from './fakeBridge';

// jsdom lays nothing out; the code editor's measuring gets empty boxes.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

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
