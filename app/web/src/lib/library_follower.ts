// A store of what the whole library holds (a list, counts, badges), kept
// current from its start() to its stop(): any "meeting://updated" may
// change it, and a burst of them costs one read. Starting a started store
// does nothing.
import { on } from '../bridge/events';
import { batched } from './batch';

export abstract class LibraryFollower {
  private stopEvents: (() => void) | null = null;
  private readonly rereads = batched<true>(() => this.read());

  // False when it was started already.
  start(): boolean {
    if (this.stopEvents) return false;
    this.stopEvents = on('meeting://updated', () => this.rereads.add(true));
    this.refresh();
    return true;
  }

  stop(): void {
    this.stopEvents?.();
    this.stopEvents = null;
  }

  // Reads again (once for a burst of asks): also for changes that announce
  // no meeting, such as a question skipped.
  refresh(): void {
    this.rereads.add(true);
  }

  // Resolves once the reads asked for are done (tests).
  idle(): Promise<void> {
    return this.rereads.idle();
  }

  protected abstract read(): Promise<void>;
}
