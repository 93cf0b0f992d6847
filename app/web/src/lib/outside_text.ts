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
