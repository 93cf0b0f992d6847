// One agent working through its hand-offs the way the handle_handoffs prompt
// tells it to, through `corvane mcp`, for the session roads that make the
// meeting with the real pipeline first.
// Usage: node handle_handoff_once.mjs CORVANE DATA_DIR AGENT
// Prints what it did as JSON; exits 1 when a step was refused.
import { connect_agent } from './road_client.mjs';

const [corvane, dir, agent] = process.argv.slice(2);
const client = await connect_agent(corvane, dir, agent);

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  const text = result.content[0].text;
  if (result.isError) {
    console.log(JSON.stringify({ refused: name, text }));
    await client.close();
    process.exit(1);
  }
  return JSON.parse(text);
}

const since = new Date(Date.now() - 1000).toISOString();
const prompt = await client.getPrompt({ name: 'handle_handoffs', arguments: { agent } });
const steps = prompt.messages[0].content.text;
const named = ['list_handoffs', 'get_handoff', 'get_meeting', 'log_actions', 'complete_handoff'].filter((tool) =>
  steps.includes(tool));

const ready = (await call('list_handoffs', { state: 'ready', agent })).jobs;
const handled = [];
for (const job of ready) {
  const claimed = await call('get_handoff', { job_id: job.id });
  const meeting = await call('get_meeting', { meeting_id: claimed.meeting_id });
  await call('log_actions', {
    meeting_id: meeting.id,
    actions: [{ kind: 'todo', description: `Filed the notes of ${meeting.title}`, ref: 'T-1' }],
  });
  await call('complete_handoff', { job_id: job.id, status: 'done', claim: claimed.claim, note: 'Summarized' });
  handled.push({ job: job.id, meeting: meeting.id, title: meeting.title });
}
const activity = await call('recent_activity', { since, kinds: ['action', 'handoff'] });
console.log(JSON.stringify({
  named,
  handled,
  events: activity.events.map((e) => ({ kind: e.kind, what: e.action_kind ?? e.state, at: e.at })),
}));
await client.close();
