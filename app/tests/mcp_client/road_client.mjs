// The MCP SDK client of the session roads: one agent connected to
// `corvane mcp` on a library the desktop program uses at the same time.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

export async function connect_agent(corvane, dir, agent) {
  const transport = new StdioClientTransport({
    command: corvane,
    args: ['mcp', '--data-dir', dir, '--agent', agent],
    stderr: 'inherit',
  });
  const client = new Client({ name: 'corvane-roads', version: '1.0.0' });
  await client.connect(transport);
  return client;
}
