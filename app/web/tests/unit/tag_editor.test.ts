import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import TagEditor from '../../src/components/TagEditor.svelte';
import { settle } from './fake_bridge';

describe('the tag editor', () => {
  it.each([
    ['keeps a refused tag in the field', false, 'Budget'],
    ['empties the field once the tag is stored', true, ''],
  ])('%s', async (_case, stored, left) => {
    const asked: string[][] = [];
    render(TagEditor, {
      props: {
        tags: ['Q3'],
        onchange: async (tags: string[]) => {
          asked.push(tags);
          return stored;
        },
      },
    });
    await userEvent.type(screen.getByLabelText('Add a tag'), 'Budget{Enter}');
    await settle();
    expect(asked).toEqual([['Q3', 'Budget']]);
    expect(screen.getByLabelText('Add a tag')).toHaveValue(left);
  });
});
