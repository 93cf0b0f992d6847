// What the real-client checks share: a throw-away library, the sqlite3 shell
// on it, and a tool call read as its error flag and text.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The library's tokenizer for the sqlite3 shell: every full-text index of
// the library names it, so a statement that writes a meeting needs it.
export const sqliteLoad = ['-cmd', `.load ${process.env.SEARCH_WORDS ?? 'search_words'}`];

// Runs a statement with the sqlite3 shell, waiting up to 5 s for a lock the
// server holds; its output without the final newline.
export function sql(dir, statement) {
  return execFileSync('sqlite3', [...sqliteLoad, '-cmd', '.timeout 5000', join(dir, 'corvane.db'), statement], {
    encoding: 'utf8',
  }).trim();
}

// An empty data folder whose library file exists, removed after the test.
export function library(t) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-mcp-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  writeFileSync(join(dir, 'corvane.db'), '');
  return dir;
}

// A call waits for its answer up to three minutes, within the test's five:
// calls sent at once are answered in turn, and under ThreadSanitizer the
// last of sixty waits past the client's own minute.
const kCallLimitMs = 180_000;

export async function call(client, name, args) {
  const result = await client.callTool({ name, arguments: args }, undefined, { timeout: kCallLimitMs });
  return { error: result.isError === true, text: result.content[0].text };
}
