import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MeetingBriefView } from '../../src/bridge/types/brief';
import type { MeetingDetail } from '../../src/bridge/types/meeting';
import Brief from '../../src/pages/meeting/sections/Brief.svelte';
import { briefView, detailOf, MEETING_ID, TEMPLATES } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';

const NO_AI = 'Set up AI in Settings to regenerate summaries.';

let bridge: FakeBridge;
let stored: MeetingBriefView | null;

beforeEach(() => {
  stored = briefView();
  bridge = new FakeBridge({ get_meeting_brief: () => stored, list_templates: TEMPLATES });
});

afterEach(() => bridge.uninstall());

async function show(detail: MeetingDetail = detailOf()) {
  const user = userEvent.setup();
  render(Brief, { props: { meetingId: MEETING_ID, detail } });
  await settle();
  return user;
}

const section = () => screen.getByRole('region', { name: 'Summary' });

describe('the summary section', () => {
  it('shows the stored brief part by part, with its moments and how it was made', async () => {
    await show();
    const summary = section();
    expect(within(summary).getByText('Q3 budget').tagName).toBe('STRONG');
    expect(within(summary).getByRole('heading', { name: 'Decisions' })).toBeInTheDocument();
    expect(within(summary).getByText('Freeze hiring until October')).toBeInTheDocument();
    const action = within(summary).getByText('Send the revised plan').closest('li')!;
    expect(action).toHaveTextContent('Anna');
    expect(action).toHaveTextContent('due Friday');
    expect(within(action).getByRole('link', { name: 'Go to 3:20' })).toHaveAttribute(
      'href',
      `#/meetings/${MEETING_ID}?at=200000`,
    );
    const unnamed = within(summary).getByText('Will review the draft').closest('li')!;
    expect(unnamed).toHaveTextContent('mix:2');
    expect(unnamed).toHaveTextContent('not named yet');
    expect(unnamed).toHaveTextContent('Commitment');
    expect(within(summary).getByText('Planning')).toBeInTheDocument();
    expect(within(summary).getByText(/Written by Orvek with claude-sonnet-5-5, template “Standup”/)).toBeInTheDocument();
  });

  it('renders another agent’s Markdown summary, its markup shown as text', async () => {
    stored = null;
    await show(
      detailOf({
        summaryMd: '## Outcome\n\n- **Agreed** the budget <img src=x onerror=alert(1)>',
        summaryAgent: 'reviewer',
        formatLabel: 'standup',
      }),
    );
    const summary = section();
    expect(within(summary).getByRole('heading', { name: 'Outcome' }).tagName).toBe('H4');
    expect(within(summary).getByText('Agreed').tagName).toBe('STRONG');
    expect(summary).toHaveTextContent('<img src=x onerror=alert(1)>');
    expect(summary.querySelector('img')).toBeNull();
    expect(within(summary).getByText('Written by reviewer')).toBeInTheDocument();
    expect(within(summary).getByText('standup')).toBeInTheDocument();
  });

  // Who signs a Markdown summary: an imported note's own text carries no
  // agent's name; an agent's summary of the same meeting carries its own.
  it.each([
    ['an imported note', null, 'From the imported notes'],
    ['an agent over an imported note', 'reviewer', 'Written by reviewer'],
  ])('signs a summary written by %s', async (_case, summaryAgent, signed) => {
    stored = null;
    await show(
      detailOf({
        summaryMd: 'We agreed the budget.',
        summaryAgent,
        imported: { kind: 'imported:notes', receipt: 'From plan.md', timing: 'exact', attendees: [] },
      }),
    );
    expect(within(section()).getByText(signed)).toBeInTheDocument();
    expect(section()).not.toHaveTextContent('Written by an agent');
  });

  // Regenerate is offered only where the command can write one.
  it.each([
    ['ready', 'No summary yet.', true],
    ['processing', 'A summary can be written once the meeting is transcribed.', false],
    ['failed', 'A summary can be written once the meeting is transcribed.', false],
  ] as const)('says what a %s meeting without a summary is waiting for', async (status, said, offered) => {
    stored = null;
    const detail = detailOf();
    await show({ ...detail, meeting: { ...detail.meeting, status } });
    expect(section()).toHaveTextContent(said);
    expect(screen.queryByRole('button', { name: 'Regenerate' }) !== null).toBe(offered);
  });

  it('regenerates with the template chosen from the menu and shows a refusal’s sentence beside it', async () => {
    bridge.on('regenerate_summary', { queued: false, message: NO_AI });
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Regenerate' }));
    const standup = await screen.findByRole('menuitemradio', { name: 'Standup' });
    expect(standup).toHaveAttribute('aria-checked', 'true');
    await user.click(screen.getByRole('menuitemradio', { name: 'Board notes' }));
    await settle();
    expect(bridge.callsOf('regenerate_summary')).toEqual([{ meetingId: MEETING_ID, templateId: 'board-notes' }]);
    expect(within(section()).getByRole('alert')).toHaveTextContent(NO_AI);
    expect(within(section()).getByRole('link', { name: 'Set up AI' })).toHaveAttribute('href', '#/settings/ai');
  });

  it('shows the work in progress while the agent writes, then its failure with the last output', async () => {
    stored = briefView({ job: { state: 'running', message: null, updatedAt: Date.now() } });
    await show();
    expect(within(section()).getByRole('status')).toHaveTextContent('Writing the summary…');
    expect(screen.getByRole('button', { name: 'Regenerate' })).toBeDisabled();

    stored = briefView({ job: { state: 'failed', message: 'The API answered 401.', updatedAt: Date.now() } });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    const failed = within(section()).getByRole('alert');
    expect(failed).toHaveTextContent('The summary could not be written.');
    expect(failed).toHaveTextContent('The API answered 401.');
    expect(screen.getByRole('button', { name: 'Regenerate' })).toBeEnabled();
  });
});
