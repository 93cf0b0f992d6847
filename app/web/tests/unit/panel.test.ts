import { render } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { describe, expect, it } from 'vitest';
import Panel from '../../src/components/Panel.svelte';

const children = createRawSnippet(() => ({ render: () => '<h2 id="panel-heading">Import finished</h2>' }));

describe('a panel', () => {
  it.each<[string, Record<string, unknown>, string, string | null, string]>([
    ['a run’s outcome, named by its heading', { as: 'section', 'aria-labelledby': 'panel-heading' }, 'SECTION', null, 'plain'],
    ['a request once answered, with its own data', { as: 'article', tone: 'answered', 'data-request': 'r1' }, 'ARTICLE', null, 'answered'],
    ['a voice held back, said at once', { tone: 'notice', role: 'alert' }, 'DIV', 'alert', 'notice'],
  ])('%s', (_case, props, tag, role, tone) => {
    const { container } = render(Panel, { props: { ...props, children } });
    const panel = container.firstElementChild as HTMLElement;
    expect(panel.tagName).toBe(tag);
    expect(panel.getAttribute('role')).toBe(role);
    expect(panel.classList.contains(tone)).toBe(true);
    // What the caller passes reaches the element the roads and readers find.
    for (const [name, value] of Object.entries(props)) {
      if (name !== 'as' && name !== 'tone') expect(panel.getAttribute(name)).toBe(value);
    }
    expect(panel.querySelector('h2')?.textContent).toBe('Import finished');
  });
});
