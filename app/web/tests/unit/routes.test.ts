import { describe, expect, it } from 'vitest';
import { match, pageOf } from '../../src/shell/routes';

describe('the addresses of the pages', () => {
  it.each([
    ['/meetings', ['']],
    ['/meetings/01JC0000000000000000000001', ['01JC0000000000000000000001', '', '']],
    ['/meetings/01JC0000000000000000000001?at=6000', ['01JC0000000000000000000001', '6000', '']],
    ['/meetings/01JC0000000000000000000001?at=6000&transcript=imported', ['01JC0000000000000000000001', '6000', 'imported']],
    ['/meetings/01JC0000000000000000000001?transcript=imported', ['01JC0000000000000000000001', '', 'imported']],
    ['/search?q=z%C3%BCrich', ['zürich']],
    // Typed by hand: a "%" that escapes nothing is kept, not thrown on.
    ['/search?q=100%', ['100%']],
  ])('%s gives its page the parts %j', (path, params) => {
    expect(match(path)?.params).toEqual(params);
  });

  it('knows no page at an address nothing serves', () => {
    expect(match('/nowhere')).toBeNull();
  });

  // Another page takes the keyboard to its heading; the same page filtered,
  // at another moment or in another section keeps it where it is.
  it.each([
    ['/meetings', '/meetings?collection=01JC', true],
    ['/meetings/01JA', '/meetings/01JA?at=6000', true],
    ['/meetings/01JA?at=6000', '/meetings/01JA?at=6000&transcript=imported', true],
    ['/settings/general', '/settings/audio', true],
    ['/search?q=budget', '/search?q=dates', true],
    ['/meetings/01JA', '/meetings/01JB', false],
    ['/people/01JA', '/people/01JB', false],
    ['/meetings', '/meetings/01JA', false],
  ])('%s and %s are the same page: %s', (one, other, same) => {
    expect(pageOf(one) === pageOf(other)).toBe(same);
  });
});
