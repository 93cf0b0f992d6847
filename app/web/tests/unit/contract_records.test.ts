import { describe, expect, it } from 'vitest';
import { Records, type Answer, type Step } from '../contract/records';

// The contract's own rule for refusals: an answer with no record hides the
// keys of the record it never got, so it passes only where its case named it.
describe('the contract’s answers', () => {
  const REFUSED = 'Call detection is still starting. Try again in a moment.';
  const cases: { name: string; step: Step; answer: Answer; passes: boolean }[] = [
    { name: 'a record passes', step: ['detect_status', {}], answer: { ok: true, value: {} }, passes: true },
    { name: 'a refusal nobody named fails', step: ['detect_status', {}], answer: { ok: false, error: REFUSED }, passes: false },
    {
      name: 'the refusal the case named passes',
      step: ['detect_status', {}, 'still starting'],
      answer: { ok: false, error: REFUSED },
      passes: true,
    },
    {
      name: 'another refusal than the one named fails',
      step: ['detect_status', {}, 'no update'],
      answer: { ok: false, error: REFUSED },
      passes: false,
    },
    {
      name: 'a record where a refusal was named fails',
      step: ['detect_status', {}, 'still starting'],
      answer: { ok: true, value: {} },
      passes: false,
    },
  ];
  it.each(cases)('$name', ({ step, answer, passes }) => {
    const records = new Records();
    records.answer('a case', step, answer);
    expect(records.problems.length === 0).toBe(passes);
    // Only a record is checked against the page's types.
    expect(records.answeredOk.has('detect_status')).toBe(answer.ok);
  });
});
