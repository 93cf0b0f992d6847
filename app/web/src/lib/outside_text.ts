// Text that comes from outside the app (titles, names, file names, paths)
// as the page shows it. Such text may carry bidirectional controls that turn
// what follows them around ("evil\u202Egnp.exe.md" reads "evildm.exe.png"),
// and a synced record may carry a title of a megabyte.

// The embeddings, overrides, isolates and marks of the bidirectional
// algorithm.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

// A file name or path with each bidirectional control written out as its
// code ("evil[U+202E]gnp.exe.md"): what a file is called must read as it is
// spelled, never as formatting.
export function spelledOut(name: string): string {
  return name.replace(
    BIDI_CONTROLS,
    (control) => `[U+${control.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}]`,
  );
}

// Titles the app itself keeps are at most 200 characters long.
const CLAMP_CHARACTERS = 200;

// The start of a long text to show in its place, and whether it was cut;
// the whole text stays for when the person asks for it.
export function clamped(text: string, limit = CLAMP_CHARACTERS): { shown: string; cut: boolean } {
  // A character is one or two code units: past 2 × limit + 2 of them lie
  // more than `limit` characters, and a megabyte is never split whole.
  const characters = Array.from(text.length > limit * 2 + 2 ? text.slice(0, limit * 2 + 2) : text);
  if (characters.length <= limit) return { shown: text, cut: false };
  return { shown: `${characters.slice(0, limit).join('').trimEnd()}…`, cut: true };
}

// A person's name, as the back end lets one be at most.
const NAME_CHARACTERS = 140;

// A person's name where the page shows it: a name that came from outside
// (another device, an older library) may be far longer than the app lets one
// be typed, and shows its start.
export function shownName(name: string): string {
  return clamped(name, NAME_CHARACTERS).shown;
}

const FSI = '\u2068';
const PDI = '\u2069';
const ISOLATES = /[\u2066-\u2069]/;

// The text with every isolate it opens closed at its end and every close
// that it did not open left out, so that it can end the isolate it is put in
// only where that isolate ends.
function balanced(text: string): string {
  if (!ISOLATES.test(text)) return text;
  let open = 0;
  let out = '';
  for (const character of text) {
    if (character === PDI) {
      if (open === 0) continue;
      open--;
    } else if (character >= '\u2066' && character < PDI) open++;
    out += character;
  }
  return out + PDI.repeat(open);
}

// Outside text inside a line of plain text, where no <bdi> can go (an
// option, a tooltip): between U+2068 and U+2069, so an override in it ends
// where it ends.
export function isolated(text: string): string {
  return `${FSI}${balanced(text)}${PDI}`;
}

// A sentence of the page's own with values put into it: the names, titles,
// tags and paths that came from outside, each shown in an isolate of its own
// (a <bdi> through `Sentence.svelte`), so the page's words keep their order
// whatever a value holds. Written as a tagged template,
// sentence`Delete ${name}?`, or given the words around the values.
// Whatever is put in stands in an isolate, a count as much as a name: around
// the page's own words an isolate changes nothing.
export interface Sentence {
  readonly words: readonly string[];
  readonly values: readonly string[];
}

// What a line of the page says: its own words alone, or a sentence with
// values in it.
export type PageText = string | Sentence;

export function sentence(words: readonly string[], ...values: (string | number)[]): Sentence {
  return { words: [...words], values: values.map((value) => balanced(String(value))) };
}

// The line as plain text, each value isolated.
export function plainText(text: PageText): string {
  if (typeof text === 'string') return text;
  return text.words.map((words, i) => (i < text.values.length ? words + isolated(text.values[i]!) : words)).join('');
}
