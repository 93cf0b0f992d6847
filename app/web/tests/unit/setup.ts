// What the DOM test runner lacks, mocked once for every test; the real
// window covers the rest.
// First: DOMPurify reads the node-name getter this mends once, when loaded.
import './markdown_dom';
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/svelte';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// The worker's process outlives each file, and a file may set its own time
// zone (the calendar's): every file starts in the zone the run started in.
const worker = process as NodeJS.Process & { startZone?: string };
if (!('startZone' in worker)) worker.startZone = process.env.TZ;
if (worker.startZone === undefined) delete process.env.TZ;
else process.env.TZ = worker.startZone;

if (!('ResizeObserver' in globalThis)) {
  class ResizeObserverStub {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  }
  (globalThis as unknown as { ResizeObserver: typeof ResizeObserverStub }).ResizeObserver = ResizeObserverStub;
}
