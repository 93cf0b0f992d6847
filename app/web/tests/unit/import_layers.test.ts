// The page's folders stand in rows, and a file imports only what stands on a
// lower row, so a part can be read, tested and moved without the whole page
// behind it. Beside each other on a row:
// - a page (pages/<name>/) or a surface (surfaces/<name>/) imports its own
//   folder's parts, never another page's or surface's: what two of them use
//   goes down to components/, lib/ or styles/;
// - components and stores stand on one row, and a component may read a store
//   (the player, the people's names, the questions) but a store never imports
//   a component: a store holds state, not looks;
// - inside components/, stores/, lib/ and bridge/ files import each other freely.
// Type-only imports and style sheets count like any other import.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

// From the top down.
const ROWS: readonly (readonly string[])[] = [
  ['main.ts'],
  ['shell'],
  ['pages', 'surfaces'],
  ['components', 'stores'],
  ['lib'],
  ['bridge'],
  ['styles'],
];

// Folders whose every subfolder is a part of its own.
const SEPARATE = new Set(['pages', 'surfaces']);

// The one sideways import a row allows between its folders.
const SIDEWAYS = new Set(['components>stores']);

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '../../src');

function rowOf(top: string): number {
  return ROWS.findIndex((row) => row.includes(top));
}

// The folder a file belongs to, as the rule sees it: "pages/meeting" for
// anything under pages/meeting/, "lib" for anything under lib/.
function unitOf(path: string): string {
  const [top = '', second] = path.split('/');
  return SEPARATE.has(top) && second !== undefined ? `${top}/${second}` : top;
}

// Why `from` may not import `to` (both relative to src/), or null when it may.
function refusal(from: string, to: string): string | null {
  if (to.startsWith('..')) return 'reaches outside src/';
  const fromTop = from.split('/')[0] ?? '';
  const toTop = to.split('/')[0] ?? '';
  const fromRow = rowOf(fromTop);
  const toRow = rowOf(toTop);
  if (fromRow < 0) return `${fromTop} stands on no row`;
  if (toRow < 0) return `${toTop} stands on no row`;
  if (toRow > fromRow) return null;
  if (toRow < fromRow) return 'points up';
  if (unitOf(from) === unitOf(to)) return null;
  if (SIDEWAYS.has(`${fromTop}>${toTop}`)) return null;
  return 'points sideways';
}

// The local files a source imports, as written, over as many lines as it
// takes: imports and re-exports (types included), side-effect imports,
// dynamic imports and Vite's glob imports with any quote (a template
// literal too), and a sheet's @import.
function specifiers(source: string): string[] {
  const pattern =
    /(?<![\w$.])(?:import|export)\b(?:[^'"`;]*?\bfrom)?\s*(['"])([^'"\n]+)\1|(?<![\w$.])import(?:\.meta\.glob)?\s*\(\s*(['"`])([^'"`]+)\3|@import\s+(?:url\(\s*)?(['"])([^'"]+)\5/g;
  return [...source.matchAll(pattern)]
    .map((match) => match[2] ?? match[4] ?? match[6] ?? '')
    .filter((specifier) => specifier.startsWith('.'));
}

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.(ts|svelte|css)$/.test(entry.name) ? [path] : [];
  });
}

describe('the page imports', () => {
  it.each([
    ['stores/import.svelte.ts', 'lib/import_plan.ts', null],
    ['stores/import.svelte.ts', 'pages/import/plan.ts', 'points up'],
    ['lib/theme.svelte.ts', 'stores/settings.svelte.ts', 'points up'],
    ['bridge/index.ts', 'lib/format.ts', 'points up'],
    ['styles/page.css', 'lib/format.ts', 'points up'],
    ['surfaces/capsule/CapsulePanel.svelte', 'pages/recording/DiskWarning.svelte', 'points sideways'],
    ['surfaces/capsule/Capsule.svelte', 'surfaces/toast/Toast.svelte', 'points sideways'],
    ['pages/handoffs/HandoffEntry.svelte', 'pages/meeting/sections/handoffs/RunRow.svelte', 'points sideways'],
    ['pages/meeting/sections/Handoffs.svelte', 'pages/meeting/words.ts', null],
    ['pages/meeting/MeetingPage.svelte', 'components/Transcript.svelte', null],
    ['components/AudioPlayer.svelte', 'stores/player.svelte.ts', null],
    ['stores/player.svelte.ts', 'components/AudioPlayer.svelte', 'points sideways'],
    ['shell/Shell.svelte', 'pages/meetings/MeetingsPage.svelte', null],
    ['pages/meetings/MeetingsPage.svelte', 'shell/routes.ts', 'points up'],
    ['main.ts', 'surfaces/toast/Toast.svelte', null],
    ['lib/format.ts', 'lib/actions/shortcut.ts', null],
    ['widgets/Card.svelte', 'lib/format.ts', 'widgets stands on no row'],
    ['lib/format.ts', 'widgets/Card.svelte', 'widgets stands on no row'],
    ['lib/format.ts', '../package.json', 'reaches outside src/'],
  ])('%s importing %s: %s', (from, to, refused) => {
    expect(refusal(from, to)).toBe(refused);
  });

  it('finds every kind of local import a source can hold', () => {
    const source = [
      "import { onMount } from 'svelte';",
      "import Row from './Row.svelte';",
      "import type { Plan } from '../bridge/types/import';",
      'import {',
      '  one,',
      '  two,',
      "} from '../lib/format';",
      "import '../styles/dialog.css';",
      "export { thing } from './thing';",
      "const lazy = () => import('../pages/Later.svelte');",
      "@import url('./base.css');",
      "// a word like important or 'from' in a sentence imports nothing",
    ].join('\n');
    expect(specifiers(source)).toEqual([
      './Row.svelte',
      '../bridge/types/import',
      '../lib/format',
      '../styles/dialog.css',
      './thing',
      '../pages/Later.svelte',
      './base.css',
    ]);
  });

  it.each([
    ['a dynamic import in backticks', 'const words = () => import(`../pages/import/words`);', ['../pages/import/words']],
    ['a dynamic import over lines', "const page = () =>\n  import(\n    '../pages/Later.svelte'\n  );", ['../pages/Later.svelte']],
    ['a dynamic import with options', "await import('./data.json', { with: { type: 'json' } });", ['./data.json']],
    ['a glob import', "const all = import.meta.glob('../pages/*/words.ts');", ['../pages/*/words.ts']],
    ['an import at the script tag', '<script lang="ts">import Row from \'./Row.svelte\';</script>', ['./Row.svelte']],
    ['an import without spaces', "import{one}from'../lib/format';import'./side.css';", ['../lib/format', './side.css']],
    ['a default and named import', "import Row, { type Cells } from './Row.svelte';", ['./Row.svelte']],
    ['a namespace import', "import * as words from './words';", ['./words']],
    ['a re-export of everything', "export * from './words';\nexport * as names from './names';", ['./words', './names']],
    ['a re-export of types over lines', "export type {\n  Plan,\n  Run,\n} from '../bridge/types/import';", ['../bridge/types/import']],
    ['words that only look like imports', "const reimport = 1; x.import('./no'); const important = 'from';", []],
  ])('reads %s', (_form, source, expected) => {
    expect(specifiers(source)).toEqual(expected);
  });

  it('point down everywhere in the page', () => {
    const wrong = sources(SRC).flatMap((file) => {
      const from = relative(SRC, file);
      const own = refusal(from, from);
      if (own) return [`${from}: ${own}`];
      return specifiers(readFileSync(file, 'utf8')).flatMap((specifier) => {
        const to = relative(SRC, resolve(dirname(file), specifier));
        const refused = refusal(from, to);
        return refused ? [`${from} imports ${specifier}: ${refused}`] : [];
      });
    });
    expect(wrong).toEqual([]);
  });
});
