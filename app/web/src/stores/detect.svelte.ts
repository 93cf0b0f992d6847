// Call detection as the floating windows need it: the offer waiting in the
// toast and the answers to it, the capsule's panel and the way back to the
// main window, and the marks of the recording the panel shows; and the
// pause of watching for calls, which the settings screen sets.
import { errorText, invoke } from '../bridge/invoke';
import { on } from '../bridge/events';
import type { Choice, DetectStatus, MarkView, OfferView } from '../bridge/types/detect';

// The choices an offer gives, in the order the toast shows them. An
// "always" choice the back end would treat as a plain record (a bare
// browser has no app to remember; a title that is only "<app> call" names
// no meeting) is left out, so every button does what it says.
export function choicesFor(offer: OfferView): Choice[] {
  if (offer.mode.kind === 'countdown') return ['start_now', 'cancel'];
  const choices: Choice[] = ['record', 'not_this_one'];
  if (!offer.bareBrowser) choices.push('always_app');
  const title = offer.title.trim().toLowerCase();
  if (!offer.bareBrowser && title !== '' && title !== `${offer.appName} call`.toLowerCase())
    choices.push('always_meeting');
  return choices;
}

// What a button for `choice` says.
export function choiceLabel(choice: Choice, offer: OfferView): string {
  switch (choice) {
    case 'record':
      return 'Record';
    case 'not_this_one':
      return 'Not this one';
    case 'always_app':
      return `Always record ${offer.appName}`;
    case 'always_meeting':
      return 'Always record this meeting';
    case 'cancel':
      return 'Cancel';
    case 'start_now':
      return 'Start now';
  }
}

export class DetectStore {
  status = $state.raw<DetectStatus | null>(null);
  // Why the offer could not be read or answered ("That call is no longer
  // waiting.").
  error = $state<string | null>(null);
  responding = $state(false);
  panelError = $state<string | null>(null);
  // The sentence of a refused pause or resume.
  pauseError = $state<string | null>(null);
  pausing = $state(false);
  readonly offer = $derived(this.status?.offer ?? null);

  // The marks of `marksMeetingId`, in recording order.
  marks = $state.raw<MarkView[]>([]);
  marksError = $state<string | null>(null);
  private marksMeetingId: string | null = null;

  private unsubscribe: (() => void)[] = [];
  private users = 0;
  // Counts statuses received, so a read answered after a newer event is
  // not taken over it.
  private received = 0;

  // Listens to detection's events while any view uses the store.
  start(): void {
    if (this.users++ > 0) return;
    this.unsubscribe.push(
      on('detect://status', (status) => this.take(status)),
      on('detect://marked', (mark) => {
        if (mark.meetingId === this.marksMeetingId) void this.loadMarks(mark.meetingId);
      }),
    );
  }

  stop(): void {
    if (this.users === 0 || --this.users > 0) return;
    for (const give of this.unsubscribe.splice(0)) give();
  }

  async load(): Promise<void> {
    const before = this.received;
    try {
      const status = await invoke('detect_status');
      if (this.received === before) this.take(status);
    } catch (error) {
      this.error = errorText(error);
    }
  }

  async respond(offer: OfferView, choice: Choice): Promise<void> {
    if (this.responding) return;
    this.responding = true;
    this.error = null;
    try {
      this.take(await invoke('detect_respond', { offerId: offer.id, choice }));
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.responding = false;
    }
  }

  // Pauses watching for calls for `minutes`; null resumes it now.
  async pauseFor(minutes: number | null): Promise<void> {
    this.pausing = true;
    this.pauseError = null;
    try {
      this.take(await invoke('pause_detection', minutes === null ? {} : { minutes }));
    } catch (error) {
      this.pauseError = errorText(error);
    } finally {
      this.pausing = false;
    }
  }

  private take(status: DetectStatus): void {
    this.received++;
    // A new offer is a new question: an answer refused for the last one
    // no longer applies.
    if (status.offer && status.offer.id !== this.status?.offer?.id) this.error = null;
    this.status = status;
  }

  // Opens or collapses the capsule's panel; true when the window was resized.
  async setPanel(open: boolean): Promise<boolean> {
    this.panelError = null;
    try {
      await invoke('capsule_panel', { open });
      return true;
    } catch (error) {
      this.panelError = errorText(error);
      return false;
    }
  }

  async openMainWindow(): Promise<void> {
    this.panelError = null;
    try {
      await invoke('open_main_window');
    } catch (error) {
      this.panelError = errorText(error);
    }
  }

  // Reads the marks of a meeting; a new mark of it reads them again.
  async loadMarks(meetingId: string | null): Promise<void> {
    if (meetingId !== this.marksMeetingId) this.marksError = null;
    this.marksMeetingId = meetingId;
    if (!meetingId) {
      this.marks = [];
      return;
    }
    try {
      const marks = await invoke('list_marks', { meetingId });
      if (this.marksMeetingId === meetingId) this.marks = marks;
    } catch (error) {
      if (this.marksMeetingId === meetingId) this.marksError = errorText(error);
    }
  }

  async deleteMark(mark: MarkView): Promise<void> {
    this.marksError = null;
    try {
      await invoke('delete_mark', { id: mark.id });
      this.marks = this.marks.filter((kept) => kept.id !== mark.id);
    } catch (error) {
      this.marksError = errorText(error);
      // Gone already, or changed: show the marks as they are now.
      void this.loadMarks(mark.meetingId);
    }
  }
}

export const detect = new DetectStore();
