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

  it('keeps the focus on a button pressed while a change is saved, and takes no change from it', async () => {
    const asked: string[][] = [];
    render(TagEditor, {
      props: { tags: ['Q3', 'Budget'], suggestions: ['Plans'], busy: true, onchange: (tags: string[]) => void asked.push(tags) },
    });
    const user = userEvent.setup();
    for (const name of ['Remove the tag Q3', 'Plans']) {
      const button = screen.getByRole('button', { name });
      await user.click(button);
      expect(button).toHaveFocus();
      expect(button).toBeEnabled();
    }
    expect(asked).toEqual([]);
  });
});
