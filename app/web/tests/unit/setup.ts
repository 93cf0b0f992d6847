// What the DOM test runner lacks, mocked once for every test; the real
// window covers the rest.
// First: DOMPurify reads the node-name getter this mends once, when loaded.
import './markdown_dom';
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/svelte';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

if (!('ResizeObserver' in globalThis)) {
  class ResizeObserverStub {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  }
  (globalThis as unknown as { ResizeObserver: typeof ResizeObserverStub }).ResizeObserver = ResizeObserverStub;
}

// The runner gives <bdi> no display of its own, so accessible names would
// read a space around each one; a browser draws it inline.
const inlineBdi = document.createElement('style');
inlineBdi.textContent = 'bdi { display: inline; }';
document.head.append(inlineBdi);
