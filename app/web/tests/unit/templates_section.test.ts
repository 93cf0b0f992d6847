import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SummaryTemplate } from '../../src/bridge/types/brain';
import TemplatesSection from '../../src/pages/settings/templates/TemplatesSection.svelte';
import { templates } from '../../src/stores/templates.svelte';
import { FakeBridge, settle } from './fake_bridge';

const BUILTINS: SummaryTemplate[] = [
  { id: 'automatic', name: 'Automatic', instructions: 'Work out what kind of recording this is.', builtin: true },
  { id: 'standup', name: 'Standup', instructions: 'A short team standup.', builtin: true },
];
const BOARD: SummaryTemplate = { id: 'custom-board', name: 'Board', instructions: 'Decisions first.', builtin: false };

let bridge: FakeBridge;
let list: SummaryTemplate[];
let defaultId: string;

beforeEach(() => {
  list = [...BUILTINS, BOARD];
  defaultId = 'custom-board';
  bridge = new FakeBridge({
    list_templates: () => list,
    get_default_template: () => defaultId,
    set_default_template: ({ id }: Record<string, unknown>) => (defaultId = String(id)),
    save_template: ({ template }: Record<string, unknown>) => {
      const input = template as { id: string | null; name: string; instructions: string };
      list = [...list, { id: 'custom-weekly', name: input.name.trim(), instructions: input.instructions.trim(), builtin: false }];
      return list;
    },
    delete_template: ({ id }: Record<string, unknown>) => {
      list = list.filter((t) => t.id !== id);
      if (defaultId === id) defaultId = 'automatic';
      return list;
    },
  });
  templates.cancel();
});

afterEach(() => bridge.uninstall());

async function show() {
  const user = userEvent.setup();
  render(TemplatesSection);
  await settle();
  return user;
}

describe('the summary templates', () => {
  it('lists one’s own apart from the built-in ones, which can be copied but not changed', async () => {
    await show();
    expect(screen.getByLabelText('Default template')).toHaveValue('custom-board');
    const own = screen.getByRole('list', { name: 'Your templates' });
    expect(within(own).getByRole('button', { name: 'Edit Board' })).toBeInTheDocument();
    const builtin = screen.getByRole('list', { name: 'Built-in templates' });
    expect(within(builtin).queryByRole('button', { name: /Edit|Delete/ })).toBeNull();
    expect(within(builtin).getAllByRole('button').map((b) => b.textContent)).toEqual(['Copy', 'Copy']);
  });

  it('puts the default back with the sentence when choosing another is refused', async () => {
    bridge.refuse('set_default_template', 'That template no longer exists.');
    const user = await show();
    await user.selectOptions(screen.getByLabelText('Default template'), 'standup');
    await settle();
    expect(screen.getByLabelText('Default template')).toHaveValue('custom-board');
    expect(screen.getByRole('alert')).toHaveTextContent('That template no longer exists.');
  });

  it('previews the instructions’ Markdown with markup as text, and keeps the editor as written when a save is refused', async () => {
    bridge.refuse('save_template', 'Keep the template name to 60 characters or fewer.');
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'Copy Standup' }));
    const editor = screen.getByRole('form', { name: 'New template' });
    expect(within(editor).getByLabelText(/^Name/)).toHaveValue('Standup (copy)');
    const instructions = within(editor).getByLabelText(/^Instructions/);
    await user.clear(instructions);
    await user.type(instructions, 'Put **blockers** first <img src=x onerror=alert(1)>');
    const preview = editor.querySelector('[aria-labelledby="template-preview-title"]')!;
    expect(preview.querySelector('strong')).toHaveTextContent('blockers');
    expect(preview.querySelector('img')).toBeNull();
    expect(preview).toHaveTextContent('<img src=x onerror=alert(1)>');

    await user.click(within(editor).getByRole('button', { name: 'Save template' }));
    await settle();
    expect(bridge.callsOf('save_template')[0]).toEqual({
      template: { id: null, name: 'Standup (copy)', instructions: 'Put **blockers** first <img src=x onerror=alert(1)>' },
    });
    expect(within(editor).getByRole('alert')).toHaveTextContent('Keep the template name to 60 characters or fewer.');
    expect(instructions).toHaveValue('Put **blockers** first <img src=x onerror=alert(1)>');
  });

  it('saves a new template into its list and deletes one’s own after asking, the default falling back', async () => {
    const user = await show();
    await user.click(screen.getByRole('button', { name: 'New template' }));
    await user.type(screen.getByLabelText(/^Name/), 'Weekly');
    await user.type(screen.getByLabelText(/^Instructions/), 'What moved this week.');
    await user.click(screen.getByRole('button', { name: 'Save template' }));
    await settle();
    expect(screen.queryByRole('form')).toBeNull();
    const own = () => screen.getByRole('list', { name: 'Your templates' });
    expect(within(own()).getAllByRole('listitem').map((li) => li.querySelector('.name')?.textContent)).toEqual([
      'Board',
      'Weekly',
    ]);

    await user.click(within(own()).getByRole('button', { name: 'Delete Board' }));
    await user.click(await screen.findByRole('button', { name: 'Delete' }));
    await settle();
    expect(bridge.callsOf('delete_template')).toEqual([{ id: 'custom-board' }]);
    expect(screen.getByLabelText('Default template')).toHaveValue('automatic');
  });
});
