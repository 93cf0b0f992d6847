// The brief of the meeting the page shows: the stored brief with how it was
// made, the built-in agent's job while it writes one again, the summary
// templates to write it with, and Regenerate with its outcome. The job moves
// (waiting, running, failed, done) are announced by "meeting://updated",
// which reads the brief again.
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingBriefView, RegenerateOutcome, SummaryTemplate } from '../bridge/types/brief';
import { MeetingFollower } from '../lib/meeting_follow.svelte';

// The template a brief has until another is chosen.
export const AUTOMATIC_TEMPLATE = 'automatic';

export class BriefStore extends MeetingFollower {
  view = $state.raw<MeetingBriefView | null>(null);
  // The first read has answered (no brief at all included).
  loaded = $state(false);
  // The sentence of the last failed read; what was shown stays.
  loadError = $state<string | null>(null);
  templates = $state.raw<SummaryTemplate[]>([]);
  templatesError = $state<string | null>(null);
  // Regenerate's command is in flight.
  asking = $state(false);
  // The answer of the last Regenerate: queued with its message, or refused
  // with the sentence why.
  outcome = $state<RegenerateOutcome | null>(null);
  // The sentence of a Regenerate that failed outright.
  regenerateError = $state<string | null>(null);
  // A queued regeneration whose job no read has shown yet.
  private awaitingJob = $state(false);

  readonly job = $derived(this.view?.job ?? null);
  // The built-in agent is on it: its job waits or runs, or was just filed.
  readonly working = $derived(
    this.job?.state === 'pending' || this.job?.state === 'running' || (this.awaitingJob && this.job === null),
  );
  readonly templateId = $derived(this.view?.template ?? AUTOMATIC_TEMPLATE);
  readonly templateName = $derived(this.templates.find((t) => t.id === this.templateId)?.name ?? null);

  private askedAt = 0;

  override open(meetingId: string): void {
    const opening = this.meetingId !== meetingId;
    super.open(meetingId);
    // Templates are made and removed on the settings page: read afresh.
    if (opening) void this.readTemplates();
  }

  async regenerate(templateId: string): Promise<void> {
    const meetingId = this.meetingId;
    if (!meetingId || this.asking) return;
    this.asking = true;
    this.outcome = null;
    this.regenerateError = null;
    try {
      const outcome = await invoke('regenerate_summary', { meetingId, templateId });
      if (!this.follows(meetingId)) return;
      this.outcome = outcome;
      if (outcome.queued) {
        this.awaitingJob = true;
        this.askedAt = Date.now();
        await this.read(meetingId);
      }
    } catch (error) {
      if (this.follows(meetingId)) this.regenerateError = errorText(error);
    } finally {
      this.asking = false;
    }
  }

  protected clear(): void {
    this.view = null;
    this.loaded = false;
    this.loadError = null;
    this.outcome = null;
    this.regenerateError = null;
    this.awaitingJob = false;
  }

  protected async read(meetingId: string): Promise<void> {
    try {
      const view = await invoke('get_meeting_brief', { meetingId });
      if (!this.follows(meetingId)) return;
      this.view = view;
      this.loaded = true;
      this.loadError = null;
      // The filed job shows, or the brief was written since it was asked for.
      if (view?.job || (view && view.updatedAt >= this.askedAt)) this.awaitingJob = false;
      // Once the job is over its queued message says nothing more.
      if (!this.working && this.outcome?.queued) this.outcome = null;
    } catch (error) {
      if (this.follows(meetingId)) this.loadError = errorText(error);
    }
  }

  private async readTemplates(): Promise<void> {
    try {
      this.templates = await invoke('list_templates');
      this.templatesError = null;
    } catch (error) {
      this.templatesError = errorText(error);
    }
  }
}

export const brief = new BriefStore();
