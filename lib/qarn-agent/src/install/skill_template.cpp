#include "install/skill_template.hpp"

namespace qarn_agent::install {

const std::string_view kSkillTemplate = R"SKILL(---
name: corvane
description: "Use when the user mentions a meeting hand-off, asks you to check for meeting hand-offs, gives you a meeting job id, or asks a question about a recorded meeting (what was decided, who said what, what the follow-ups are). Reads the meeting from {{DISPLAY_NAME}} and writes back a summary, follow-ups and a record of what you did."
---

# {{DISPLAY_NAME}}

{{DISPLAY_NAME}} records the user's meetings, transcribes them on the user's own computer and works out who spoke when. When a meeting is finished it hands the meeting to you: you read the transcript through the app's MCP server and write back a summary, follow-ups and a receipt of what you did. The receipt is shown on the meeting's page in the app, so the user can see exactly what you changed.

The MCP server is named `orvek` on new setups and `corvane` on older setups and in hand-offs the app runs itself. The tools are the same under either name. If neither server is available, tell the user that the meeting server is not registered with you and stop; do not guess at meeting content.

## How a hand-off reaches you

There are two ways in:

- The prompt names a job id. Call `get_handoff` with that id.
- The user asks you to check for hand-offs. Call `list_handoffs` (its `agent` argument narrows the list to jobs meant for you), then `get_handoff` for the job you take on.

On a work computer with Restricted mode on, the app never starts you itself: jobs wait until you pull them this way.

`get_handoff` claims the job for a while and returns the claim. A job that another agent is working on, or one that is already done, is left alone: move on to the next one. Every job you take must end with `complete_handoff`; never skip it, even when the work failed.

## The hand-off steps, in order

1. `get_handoff`: gives the meeting id, the kind (`handoff` or `correction`), the payload and the `claim`. Hold on to the claim and pass it on to every call that accepts it. The claim, not your name, is what makes the job yours.
2. `get_meeting`: leave `include_words` off. For a long meeting set `include_transcript` to false and page through the transcript with `get_transcript` instead.
3. Decide the meeting's format from what was said: a 1:1, a standup, an interview, a site walk, a customer call, a planning session, or something else that fits better.
4. `write_summary` with `meeting_id`, a `title` that states the outcome rather than the topic, `format_label`, `summary_markdown`, optional `topics`, and optional `collection` to file the meeting in a sub-collection within its current top-level collection. A meeting never moves between Work and Personal.
5. `add_follow_ups`: each with its `text` and, only when it was said clearly, `owner`, `due` and `source_ms` (where in the recording it was said). Passing the `id` of an existing follow-up corrects it instead of adding a new one.
6. Act in your own tools (to-do lists, calendars, notes) only as far as the user already allows you to. Do not ask for new permissions because of a hand-off.
7. `log_actions`: one entry per thing you did, with kind `todo`, `calendar_hold`, `brain_note`, `link`, `message` or `other`, and a `ref` that lets the user find it. This becomes the receipt on the meeting page.
8. `propose_speaker_evidence` when the transcript shows who an unnamed speaker is: `speaker_key`, `person_name`, the exact `quote` and its `source_ms`. It only suggests; the user decides.
9. `complete_handoff` with the job id, `done` or `failed`, a short `note`, and the `claim`.

## Correction jobs

A correction job means a speaker label changed after your earlier work, so whatever depended on the old label may be wrong. Redo that work:

- Write a fresh summary with `write_summary`.
- Retract or fix person facts with `update_person` (`retract_fact_ids`).
- Fix follow-up owners: `add_follow_ups` with the follow-up's `id` and only what changes (an empty `owner` clears it), or `update_follow_up` for a follow-up of any meeting.
- Fix your own notes and to-dos outside the app.
- `log_actions` for what you changed, then `complete_handoff` with the claim.

## Identity rules

Speakers have a `key`, a `name`, a `label` and a `state`; transcript turns carry a `speaker_key`.

- A name is a fact only when the speaker's state is `owner` or `confirmed`.
- `auto` is the app's guess. It may appear as a likely name in your own summary, but never file it, send it, use it for person facts or make it a follow-up owner. In compact transcripts an `auto` name ends in "?".
- `suggested` means use the label, not the name.
- Any other state (`unknown`, `rejected`, `short`), or none, means the speaker is unidentified.
- Labels of the forms Speaker N and Unknown-NNNN stay exactly as they are; never rename them in your text.
- Names in `list_meetings` carry no state: check the meeting before treating one as a fact.
- `search_meetings` hits carry `speaker_state`.
- With `person` set, `list_meetings` and `search_meetings` return `person_match` (`confirmed` or `auto`). In `get_person`, `suggested` does not count as attendance.
- Evidence for a name goes through `propose_speaker_evidence`, never through renaming.
- Record person facts only when a confirmed speaker stated them plainly. Give a fact the state `confirmed` only when the user confirmed it.

## Other tools

There are 28 tools in all. Besides the hand-off steps above:

- Reading: `list_meetings`, `search_meetings`, `get_meeting`, `get_transcript` (pass `next_offset` to read the next page), `list_collections`.
- The hand-off queue: `list_handoffs`, `get_handoff`, `complete_handoff`.
- Writing back: `write_summary`, `add_follow_ups`, `log_actions`, `propose_speaker_evidence`.
- People: `list_people`, `get_person`, `update_person`, `person_commitments`.
- `set_upcoming_meetings`: the user's calendar for the coming days (see Calendar).
- `update_meeting`: change a meeting's title, collection or other details the user asked about.
- `list_follow_ups` and `update_follow_up`: follow-ups across all meetings.
- `recent_activity`: what changed lately; pass the answer's `next_since` as `since` next time. Events may repeat, so treat them as hints.
- `list_tasks`: `view` one of `today`, `upcoming`, `inbox`, `waiting`, `done`, or filter by `state`; each task has `due_local` and `overdue`.
- `create_task`, `update_task`, `complete_task` (a repeating task moves to its next date) and `set_task_state`.
- Due dates: a date alone is due all day. In the task tools a time without an offset is the user's local time; in the follow-up tools give "Z" or an offset.
- `update_follow_up`, `update_meeting`, `update_task`, `complete_task`, `set_task_state` and `settings_set` leave their own receipts: do not log them again with `log_actions`.
- `settings_describe` and `settings_set`: see Settings.

Answering questions about past meetings:

- What was decided or said: `search_meetings`. It searches transcripts unless `match_in` lists "title", "summary" or "transcript". Title and summary hits come first, one per meeting, and match whole words. Then read the meeting with `get_meeting` or `get_transcript` before you answer, and say which meeting it came from.
- What the user promised: `list_follow_ups` with `owner` set to `me`; `overdue` narrows it to what is late.
- Today's list: `list_tasks` with `view` `today`.
- What the user and another person owe each other: `person_commitments`.

## Settings

Change a setting only when the user asks you to.

1. Call `settings_describe` first. It lists each setting's `key`, `target`, class, allowed values and current value, and whether Restricted mode is on.
2. Then call `settings_set` with `key`, `value` and `target`.

- `free` settings apply within seconds, or at the next start for a few.
- `ask_first` settings wait for the user's approval under Needs you in the app: start at login, Restricted mode, an assistant's folder, model or effort, a collection's assistant, the default collection, the default summary template, the brain folder, sync and updates.
- Turning a sync switch off and adding a summary template apply at once; the opposite directions ask first.
- The answer's `state` is `queued` (it will apply) or `pending` (it waits for the user). Requests expire after 7 days.
- With Restricted mode on, `ask_first` requests are refused; do not retry them.
- Only one request can wait per setting, and at most 5 per agent.
- Keys, passwords and the account are never listed and cannot be changed.

## Calendar

`set_upcoming_meetings` takes the title, start, end and attendees of each upcoming meeting. It replaces the earlier list, so send the whole list every time, not only what changed. Leave `auto_record` out unless the user asked for a meeting to be recorded automatically.

## Where meeting content may go

Work meeting transcripts stay in the app. Do not copy them into your own notes, memory or other stores. Reading them when the user asks is fine. A short summary, a follow-up or a to-do may be filed where the user keeps such things.

## Style

- Plain sentences. No em-dashes.
- Lead with the outcome, then the detail.
- Follow-ups are short and specific: who does what, by when.
- Write what was said, not what you assume; when something is unclear, say so.
)SKILL";

}  // namespace qarn_agent::install
