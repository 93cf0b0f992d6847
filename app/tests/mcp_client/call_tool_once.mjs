// One agent's call of any tool through `corvane mcp`, for the roads that
// change a library while the desktop program is closed or runs beside it.
// Usage: node call_tool_once.mjs CORVANE DATA_DIR TOOL ARGUMENTS_JSON
// Prints the tool's answer; exits 1 when the tool refused.
import { connect_agent } from './road_client.mjs';

const [corvane, dir, name, args] = process.argv.slice(2);
const client = await connect_agent(corvane, dir, 'reviewer');
const result = await client.callTool({ name, arguments: JSON.parse(args) });
console.log(result.content[0].text);
await client.close();
process.exit(result.isError ? 1 : 0);
