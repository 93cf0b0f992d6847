import { describe, expect, it } from 'vitest';
import { sizeText } from '../../src/lib/format';

describe('sizeText', () => {
  // The program's own rule, so the page's figures match its sentences.
  it.each([
    [0, '0 MB'],
    [643854, '628 kB'],
    [200, '1 kB'],
    [482440461, '460 MB'],
    [108035095, '103 MB'],
    [2 ** 30, '1 GB'],
    [2 ** 31 - 1, '1.9 GB'],
    [4700000000, '4.3 GB'],
    [9000000000, '8.3 GB'],
  ])('writes %i bytes as %s', (count, text) => {
    expect(sizeText(count, 'en')).toBe(text);
  });
});
