// The records the agent settings, the agent apps and the setting requests
// read: profiles saved and listed, the models a program offers, a test and a
// set-up of an agent, the six agent apps, and a request listed and answered.
import type { ContractCase } from './cases';

const REQUEST = '01MR0000000000000000000001';
const ASKED = 1793111400000; // 2026-10-27 14:30 UTC
const FAR = 4102444800000; // 2100-01-01

const claude = {
  name: 'Writer',
  engine: { kind: 'claude_cli' },
  workdir: '/tmp',
  model: 'claude-haiku-5-5',
  cliPath: null,
  extraArgs: ['--verbose'],
  effort: 'HIGH',
  hasApiKey: false,
};
const cloud = {
  name: 'Cloud',
  engine: { kind: 'api', provider: 'open_ai_compatible', baseUrl: 'http://127.0.0.1:9/v1' },
  workdir: '',
  model: 'gpt-test',
  cliPath: null,
  extraArgs: [],
  effort: null,
  hasApiKey: false,
};

export const cases: ContractCase[] = [
  {
    name: 'agent profiles, their models, a test and a set-up',
    commands: [
      ['set_agent_profile', { profile: claude, apiKey: null }],
      ['set_agent_profile', { profile: cloud, apiKey: 'sk-test' }],
      ['get_agent_profiles', {}],
      ['agent_model_options', { kind: 'claude_cli' }],
      ['agent_model_options', { kind: 'codex_cli' }],
      ['test_agent', { name: 'writer' }],
      ['install_agent_integration', { name: 'Cloud' }],
      ['list_agent_clients', {}],
    ],
  },
  {
    name: 'a setting request waiting and then refused',
    seed: `
      INSERT INTO setting_requests (id, created_at, agent, key, target, value, old_value, state, expires_at, class)
        VALUES ('${REQUEST}', ${ASKED}, 'Writer', 'updates.auto_install', NULL, 'false', 'true', 'pending', ${FAR},
                'ask');
    `,
    commands: [
      ['list_setting_requests', {}],
      ['answer_setting_request', { id: REQUEST, approve: false }],
    ],
  },
];
