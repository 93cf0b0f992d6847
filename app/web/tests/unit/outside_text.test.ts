import { render } from '@testing-library/svelte';
import { describe, expect, it } from 'vitest';
import Sentence from '../../src/components/Sentence.svelte';
import { clamped, isolated, plainText, sentence, shownName, spelledOut } from '../../src/lib/outside_text';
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

  it('puts each outside value in an isolate of its own that only its end closes', () => {
    const cases: [string, string][] = [
      ['Lee\u202E', '\u2068Lee\u202E\u2069'],
      ['plain', '\u2068plain\u2069'],
      // A close the value did not open would end the isolate early: it goes.
      ['a\u2069\u202Eb', '\u2068a\u202Eb\u2069'],
      // An isolate the value opens is closed before the value's own end.
      ['a\u2067b\u2066c\u2069', '\u2068a\u2067b\u2066c\u2069\u2069\u2069'],
    ];
    for (const [value, put] of cases) expect(isolated(value)).toBe(put);
    expect(plainText(sentence`Delete ${'Lee\u202E'}? ${2} left`)).toBe('Delete \u2068Lee\u202E\u2069? \u20682\u2069 left');
    expect(plainText('Only our words.')).toBe('Only our words.');
  });

  it('writes a sentence with each value in a bdi and the words around it as they are', () => {
    const { container } = render(Sentence, {
      text: sentence`${'Lee\u202E'} owes ${'Ann\u2069\u202E'} “${'paid'}”.`,
    });
    expect([...container.querySelectorAll('bdi')].map((bdi) => bdi.textContent)).toEqual([
      'Lee\u202E',
      'Ann\u202E',
      'paid',
    ]);
    expect(container.textContent).toBe('Lee\u202E owes Ann\u202E “paid”.');
  });

  it('clamps a person’s name at the length a name may have', () => {
    expect(shownName('x'.repeat(140))).toBe('x'.repeat(140));
    expect(shownName(`${'n'.repeat(140)}${'m'.repeat(1_048_667)}`)).toBe(`${'n'.repeat(140)}…`);
  });
});
