// Starts the MCP server that an agent app's configuration entry names, as
// that app would, and lists its tools: the road that connects agent apps
// through the desktop program checks each entry it wrote this way.
// Usage: node list_tools_once.mjs COMMAND ARGS_JSON
// Prints one tool name a line; exits 1 when the server offers none.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [command, argsJson] = process.argv.slice(2);
const transport = new StdioClientTransport({ command, args: JSON.parse(argsJson), stderr: 'inherit' });
const client = new Client({ name: 'corvane-connect-road', version: '1.0.0' });
await client.connect(transport);
const { tools } = await client.listTools();
console.log(tools.map((tool) => tool.name).join('\n'));
await client.close();
process.exit(tools.length > 0 ? 0 : 1);
