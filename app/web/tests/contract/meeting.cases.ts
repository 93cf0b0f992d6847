// The records the meeting page reads: the whole meeting (an imported one
// transcribed from its audio since, so the import's transcript comes too;
// whole, and without its words, which come on their own),
// its marked moments, the marks of the library and a rename; and failed
// meetings as the list shows them, transcribed again where the recording
// is still there.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { ContractCase } from './cases';
import { silentWav } from './import.cases';

const MEETING = '01JC0000000000000000000021';
const FAILED = '01JC0000000000000000000022';
const RECORDED = '01JC0000000000000000000023';
const STARTED = 1793111400000; // 2026-10-27 14:30 UTC

export const cases: ContractCase[] = [
  {
    name: 'the meeting page of an imported meeting with its transcript, marks and star',
    seed: `
      INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at)
        VALUES ('01JP0000000000000000000021', 'Anna Berg', 2, 1, 1, 1);
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, tags, starred,
                            summary_md, format_label, summary_agent, engine, created_at, updated_at)
        VALUES ('${MEETING}', 'Budget review', ${STARTED}, 16000, 'imported:recording', 'dev', 'ready', '["budget"]', 1,
                'The **budget** holds.', 'Planning', 'Orvek', 'onnx', 1, 1);
      INSERT INTO tracks (id, meeting_id, kind, file, sample_rate, duration_ms)
        VALUES ('01JK0000000000000000000021', '${MEETING}', 'mixed', 'mixed.flac', 16000, 16000);
      INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, person_id, state, speech_ms)
        VALUES ('${MEETING}', 'mix:0', 'mixed', '01JP0000000000000000000021', 'owner', 6000);
      INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
        VALUES ('01JT0000000000000000000021', '${MEETING}', 'mixed', 'mix:0', 0, 6000, 'We agreed on the roadmap.'),
               ('01JT0000000000000000000022', '${MEETING}', 'mixed', 'mix:1', 6000, 16000, '<img src=x onerror=alert(1)>');
      INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
        VALUES ('${MEETING}', 'mixed', 0, 0, 2000, 'We', 0.9, 'mix:0'),
               ('${MEETING}', 'mixed', 1, 2000, 6000, 'agreed', NULL, 'mix:0'),
               ('${MEETING}', 'mixed', 2, 6000, 16000, 'roadmap', 0.5, 'mix:1');
      INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, text, created_at)
        VALUES ('01JM0000000000000000000021', '${MEETING}', 7000, 'note', 'Decision', ${STARTED + 7000}),
               ('01JM0000000000000000000022', '${MEETING}', 2000, 'mark', NULL, ${STARTED + 2000});
      INSERT INTO meeting_imports (meeting_id, kind, receipt, attendees, timing, imported_at)
        VALUES ('${MEETING}', 'imported:recording', 'From budget.txt: 2 turns', '["Anna","Ben"]', 'estimated', 1);
      INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text)
        VALUES ('${MEETING}', 0, 'ANNA', 0, 6000, 'We agreed.'), ('${MEETING}', 1, NULL, 6000, 16000, 'Fine.');
      INSERT INTO follow_ups (id, meeting_id, text, state, created_by, created_at, updated_at)
        VALUES ('01JF0000000000000000000021', '${MEETING}', 'Send the plan', 'open', 'Orvek', 1, 1);
    `,
    commands: [
      ['get_meeting', { id: MEETING.toLowerCase() }],
      ['get_meeting', { id: MEETING, words: false }],
      ['meeting_words', { id: MEETING }],
      ['list_marks', { meetingId: MEETING }],
      ['meeting_marks', {}],
      ['rename_meeting', { id: MEETING, title: '  Q3 budget  ' }],
      ['rename_meeting', { id: MEETING, title: null }],
    ],
  },
  // Meetings whose transcription failed: the list says why. Asking for one
  // again is refused when its recording is not in the library's folder, and
  // taken when its microphone's track still is (it failed for a passing
  // reason). The command answers nothing when it is taken, so the refusal
  // is the only answer with words the page shows.
  {
    name: 'failed meetings in the list, transcribed again',
    seed: `
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, error, created_at,
                            updated_at)
        VALUES ('${FAILED}', 'Standup', ${STARTED}, 7000, 'manual', 'dev', 'failed',
                'Transcription failed: cannot install model silero-vad: download failed', 1, 1),
               ('${RECORDED}', 'Retro', ${STARTED + 60000}, 1000, 'manual', 'dev', 'failed',
                'Transcription failed: the speech engine did not start', 1, 1);
    `,
    prepare: (dataDir) => {
      mkdirSync(join(dataDir, 'meetings', RECORDED), { recursive: true });
      writeFileSync(join(dataDir, 'meetings', RECORDED, 'mic.wav'), silentWav());
    },
    commands: [
      ['list_meetings', {}],
      ['transcribe_again', { id: FAILED }, 'The recording of this meeting is no longer on this computer'],
      ['get_meeting', { id: FAILED }],
      ['transcribe_again', { id: RECORDED }],
    ],
  },
];
