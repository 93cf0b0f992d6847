import { describe, expect, it } from 'vitest';
import { clamped, spelledOut } from '../../src/lib/outside_text';
import { listedTitle } from '../../src/lib/meeting_words';
import { fileName } from '../../src/pages/import/words';

describe('outside text', () => {
  it('spells out the bidirectional controls of file names and paths', () => {
    const cases: [string, string][] = [
      ['evil\u202Egnp.exe.md', 'evil[U+202E]gnp.exe.md'],
      ['\u2067a\u2069 \u200Fb\u200E \u202Ac\u202C \u061C', '[U+2067]a[U+2069] [U+200F]b[U+200E] [U+202A]c[U+202C] [U+061C]'],
      // Right-to-left letters are text, not formatting.
      ['שלום.md', 'שלום.md'],
      ['plain name.srt', 'plain name.srt'],
    ];
    for (const [name, spelled] of cases) expect(spelledOut(name)).toBe(spelled);
    expect(fileName('/home/me/in\u202Ebox/evil\u202Egnp.exe.md')).toBe('evil[U+202E]gnp.exe.md');
  });

  it('clamps long text at a character boundary and says it did', () => {
    expect(clamped('short')).toEqual({ shown: 'short', cut: false });
    expect(clamped('x'.repeat(200))).toEqual({ shown: 'x'.repeat(200), cut: false });
    expect(clamped(`${'a'.repeat(199)} ${'b'.repeat(1_000_000)}`)).toEqual({ shown: `${'a'.repeat(199)}…`, cut: true });
    // A character outside the basic plane is never split in two.
    const emoji = clamped('😀'.repeat(300), 3);
    expect(emoji).toEqual({ shown: '😀😀😀…', cut: true });
  });

  it('lists a meeting by its title cut short, or as untitled when it has none', () => {
    const cases: [string | null | undefined, string][] = [
      ['Standup', 'Standup'],
      [`${'a'.repeat(199)} ${'b'.repeat(500)}`, `${'a'.repeat(199)}…`],
      ['   ', 'Untitled meeting'],
      [null, 'Untitled meeting'],
      [undefined, 'Untitled meeting'],
    ];
    for (const [title, listed] of cases) expect(listedTitle(title)).toBe(listed);
  });
});
