// The records the meetings list, its collections, the work on several
// meetings at once and search read.
import type { ContractCase } from './cases';

const READY = '01JC0000000000000000000011';
const OTHER = '01JC0000000000000000000012';
const RECORDING = '01JC0000000000000000000013';
const STARTED = 1793111400000; // 2026-10-27 14:30 UTC

export const cases: ContractCase[] = [
  {
    name: 'the meetings list with collections, marks, tags and search',
    seed: `
      INSERT INTO collections (id, name, color_idx, parent_id, created_at)
        VALUES ('01JK0000000000000000000001', 'Clients', 2, 'col_work', 5);
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, collection_id, tags,
                            starred, summary_md, created_at, updated_at)
        VALUES ('${READY}', 'Budget review', ${STARTED}, 5400000, 'zoom', 'dev', 'ready', 'col_work',
                '["budget","Q4"]', 1, 'The budget holds.', 1, 1),
               ('${OTHER}', NULL, ${STARTED - 86400000}, 600000, 'import', 'dev', 'ready', NULL, NULL, 0, NULL, 1, 1),
               ('${RECORDING}', 'Standup', ${STARTED + 86400000}, NULL, 'meet', 'dev', 'recording', NULL, NULL, 0,
                NULL, 1, 1);
      INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
        VALUES ('01JT0000000000000000000011', '${READY}', 'mixed', 'you', 1000, 4000,
                'The budget <script>alert(1)</script> holds for the next quarter and the one after it as well'),
               ('01JT0000000000000000000012', '${READY}', 'mixed', NULL, 5000, 9000, 'Agreed.');
      INSERT INTO transcript_fts (meeting_id, turn_id, text)
        VALUES ('${READY}', '01JT0000000000000000000011',
                'The budget <script>alert(1)</script> holds for the next quarter and the one after it as well');
    `,
    commands: [
      ['list_meetings', { query: { collectionId: 'col_work', since: STARTED - 1, limit: 5 } }],
      ['list_collections', {}],
      ['meeting_tags', {}],
      ['search', { q: 'budget script' }],
      ['search', { q: 'budget', meetingId: READY, offset: 0 }],
      ['search', { q: 'budget', meetingIds: [READY, OTHER] }],
      ['set_meeting_starred', { id: READY, starred: false }],
      ['set_meeting_tags', { id: READY, tags: ['#budget', 'Budget', 'plan'] }],
      ['bulk_tag_meetings', { ids: [READY, OTHER], tag: 'review' }],
      ['set_meeting_collection', { id: OTHER, collectionId: '01JK0000000000000000000001' }],
      ['bulk_move_meetings', { ids: [READY, OTHER], collectionId: null }],
      ['set_collection_agent', { collectionId: 'col_work', agentName: 'Pellam' }],
      ['get_agent_profiles', {}],
      ['bulk_delete_meetings', { ids: [OTHER, RECORDING] }],
      ['delete_meeting', { id: READY }],
    ],
  },
];
