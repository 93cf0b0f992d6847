// One agent's write_summary through `corvane mcp`, for the session roads
// that run the desktop program on the same library at the same time.
// Usage: node write_summary_once.mjs CORVANE DATA_DIR MEETING_ID
// Prints the tool's answer; exits 1 when the tool refused.
import { connect_agent } from './road_client.mjs';

const [corvane, dir, meetingId] = process.argv.slice(2);
const client = await connect_agent(corvane, dir, 'reviewer');
const result = await client.callTool({
  name: 'write_summary',
  arguments: { meeting_id: meetingId, title: 'Budget agreed', format_label: 'standup', summary_markdown: 'Agreed.' },
});
console.log(result.content[0].text);
await client.close();
process.exit(result.isError ? 1 : 0);
