// One agent's settings_set through `corvane mcp`, for the session roads that
// run the desktop program on the same library at the same time.
// Usage: node set_setting_once.mjs CORVANE DATA_DIR KEY VALUE_JSON
// Prints the tool's answer; exits 1 when the tool refused.
import { connect_agent } from './road_client.mjs';

const [corvane, dir, key, value] = process.argv.slice(2);
const client = await connect_agent(corvane, dir, 'reviewer');
const result = await client.callTool({ name: 'settings_set', arguments: { key, value: JSON.parse(value) } });
console.log(result.content[0].text);
await client.close();
process.exit(result.isError ? 1 : 0);
