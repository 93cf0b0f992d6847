import { describe, expect, it } from 'vitest';
import { match } from '../../src/shell/routes';

describe('the addresses of the pages', () => {
  it.each([
    ['/meetings', ['']],
    ['/meetings/01JC0000000000000000000001', ['01JC0000000000000000000001', '']],
    ['/meetings/01JC0000000000000000000001?at=6000', ['01JC0000000000000000000001', '6000']],
    ['/search?q=z%C3%BCrich', ['zürich']],
    // Typed by hand: a "%" that escapes nothing is kept, not thrown on.
    ['/search?q=100%', ['100%']],
  ])('%s gives its page the parts %j', (path, params) => {
    expect(match(path)?.params).toEqual(params);
  });

  it('knows no page at an address nothing serves', () => {
    expect(match('/nowhere')).toBeNull();
  });
});
