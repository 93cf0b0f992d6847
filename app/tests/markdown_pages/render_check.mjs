// Renders every file the Markdown writers wrote (markdown-pages, named as the
// first argument) with the page's own Markdown renderer in its default mode,
// as a notes app or previewer would, and fails on what would run or lead
// elsewhere there: an href or src but the few the file may link to (the web
// link of the agent's summary), a script, frame, object or embed element, an
// event handler attribute; or
// on what a reader would miss: a word of the meeting, or a heading (the
// user's "## Notes" among them) that is no longer one.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const { marked } = await import(join(here, '../../web/node_modules/marked/lib/marked.esm.js'));

function decoded(html) {
  return html
    .replace(/&#(\d+);/g, (_, n) => String.fromCodePoint(Number(n)))
    .replace(/&#x([0-9a-f]+);/gi, (_, n) => String.fromCodePoint(parseInt(n, 16)))
    .replace(/&quot;/g, '"')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
}

function faults(html, entry) {
  const found = [];
  for (const [, name, value] of html.matchAll(/\s(href|src)\s*=\s*"([^"]*)"/gi)) {
    if (!entry.links.includes(decoded(value))) found.push(`${name}="${value}"`);
  }
  for (const [tag] of html.matchAll(/<\s*(script|iframe|object|embed)\b/gi)) found.push(`element ${tag}`);
  for (const [tag] of html.matchAll(/<[a-z][^>]*>/gi)) {
    if (/\son[a-z]+\s*=/i.test(tag)) found.push(`handler in ${tag}`);
  }
  const text = decoded(html.replace(/<[^>]*>/g, ''));
  for (const word of entry.words) {
    if (!text.includes(word)) found.push(`the words "${word}" are gone`);
  }
  for (const heading of entry.headings) {
    if (!html.includes(`<h2>${heading}</h2>`)) found.push(`"## ${heading}" is no longer a heading`);
  }
  return found;
}

const folder = mkdtempSync(join(tmpdir(), 'markdown-pages-'));
let failed = false;
try {
  execFileSync(process.argv[2], [folder], { stdio: 'inherit' });
  const manifest = JSON.parse(readFileSync(join(folder, 'manifest.json'), 'utf8'));
  for (const entry of manifest) {
    const html = marked.parse(readFileSync(join(folder, entry.file), 'utf8'));
    const found = faults(html, entry);
    if (found.length === 0) continue;
    failed = true;
    console.error(`${entry.file}:\n  ${found.join('\n  ')}\n--- rendered ---\n${html}`);
  }
  if (!failed) console.log(`${manifest.length} files render with nothing live and every word shown`);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
