// One agent's add_follow_ups through `corvane mcp`, for the session roads
// that run the desktop program on the same library at the same time.
// Usage: node add_follow_up_once.mjs CORVANE DATA_DIR MEETING_ID TEXT
// Prints the tool's answer; exits 1 when the tool refused.
import { connect_agent } from './road_client.mjs';

const [corvane, dir, meetingId, text] = process.argv.slice(2);
const client = await connect_agent(corvane, dir, 'reviewer');
const result = await client.callTool({ name: 'add_follow_ups', arguments: { meeting_id: meetingId, items: [{ text }] } });
console.log(result.content[0].text);
await client.close();
process.exit(result.isError ? 1 : 0);
