// The records of Ask, the AI source, the summary templates and the notes
// folder: a compatible source saved with a key and a collection, its trial
// against an address where nothing listens, templates of one's own made,
// chosen and deleted, and the notes folder set up and rebuilt from a
// meeting. Only refusals would leave a record unchecked: every command here
// answers with a value.
import type { ContractCase } from './cases';

const MEETING = '01JC0000000000000000000031';
const STARTED = 1793111400000; // 2026-10-27 14:30 UTC
const NOBODY = 'http://127.0.0.1:9/v1';

export const cases: ContractCase[] = [
  {
    name: 'the AI source, the templates and the notes folder',
    seed: `
      INSERT INTO collections (id, name, color_idx, parent_id, created_at)
        VALUES ('01JK0000000000000000000031', 'Clients', 2, 'col_work', 5);
      UPDATE collections SET agent_name = 'reviewer' WHERE id = 'col_personal';
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, summary_md,
                            created_at, updated_at)
        VALUES ('${MEETING}', 'Budget review', ${STARTED}, 60000, 'zoom', 'dev', 'ready', 'The budget holds.', 1, 1);
    `,
    commands: [
      ['get_ai_source', {}],
      ['list_ai_models', { provider: 'anthropic' }],
      ['list_ai_models', { provider: 'compatible', baseUrl: NOBODY, apiKey: null }],
      ['test_ai_source', { source: { provider: 'compatible', baseUrl: NOBODY, model: 'llama3' } }],
      [
        'set_ai_source',
        {
          source: {
            provider: 'compatible',
            model: 'llama3',
            baseUrl: `${NOBODY}/`,
            apiKey: 'sk-contract',
            contextTokens: 4096,
            collectionIds: ['col_work'],
          },
        },
      ],
      ['ask_orvek', { question: 'What about the zeppelin?' }],
      ['save_template', { template: { name: 'Weekly sync!', instructions: 'What **moved** this week.' } }],
      ['set_default_template', { id: 'custom-weekly-sync' }],
      ['get_default_template', {}],
      ['delete_template', { id: 'custom-weekly-sync' }],
      ['get_brain_folder', {}],
      ['set_brain_folder', { mode: 'created', path: null }],
      ['rebuild_brain_folder', {}],
      ['set_brain_folder', { mode: 'none' }],
    ],
  },
];
