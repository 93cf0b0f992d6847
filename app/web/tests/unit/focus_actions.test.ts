import { render, screen, waitFor, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import ConfirmDialog from '../../src/components/ConfirmDialog.svelte';
import { focusHeading } from '../../src/lib/actions/focus_heading';
import { focusOnOpen } from '../../src/lib/focus_on_open';

function fixture(html: string): HTMLElement {
  const node = document.createElement('div');
  node.innerHTML = html;
  document.body.append(node);
  return node;
}

const nextTask = () => new Promise((done) => setTimeout(done, 0));

afterEach(() => {
  document.body.replaceChildren();
});

describe('focus on open', () => {
  const opening = () => new CustomEvent('focusScope.onOpenAutoFocus', { cancelable: true });

  it.each([
    [
      'a tag editor: the new-tag field, not the tag’s remove button before it',
      '<button data-destructive aria-label="Remove the tag alpha">x</button><label>Add a tag <input id="want"></label>',
    ],
    [
      'the control marked to take it, before a field',
      '<input aria-label="Filter"><button id="want" data-autofocus>Rename…</button>',
    ],
    [
      'no field: the first control that takes nothing away',
      '<div data-destructive><button>Delete</button></div><button disabled>Move</button><button id="want">Cancel</button>',
    ],
    ['a field that cannot be typed in is passed over', '<input disabled><textarea id="want"></textarea>'],
    [
      'controls the person cannot see or reach by Tab are passed over',
      '<div style="visibility: hidden"><button>Hidden</button></div><details><button>Inside</button></details><button id="want">Shown</button>',
    ],
    ['nothing harmless: the popup itself', '<button data-destructive>Remove</button>'],
  ])('%s', (_case, html) => {
    const popup = fixture(html);
    popup.tabIndex = -1;
    // With no control wanted, the popup is.
    if (!popup.querySelector('#want')) popup.id = 'want';
    const event = opening();
    focusOnOpen(() => popup)(event);
    expect(event.defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('want');
  });

  it('opens the question on its way back and gives the focus back to what opened it as it closes', async () => {
    const user = userEvent.setup();
    const opener = fixture('<button>Delete</button>').querySelector('button')!;
    opener.focus();
    render(ConfirmDialog, {
      props: { open: true, title: 'Delete 1 meeting?', text: 'It cannot be undone.', confirm: 'Delete', cancel: 'Keep', danger: true, onconfirm: () => {} },
    });
    const question = await screen.findByRole('alertdialog');
    await waitFor(() => expect(document.activeElement).toBe(within(question).getByRole('button', { name: 'Keep' })));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(document.activeElement).toBe(opener);
  });
});

describe('focus on a new page’s heading', () => {
  it('moves to the new page’s heading, also one that comes later, but not on the window’s first page', async () => {
    const page = fixture('<h1>Meetings</h1><a href="#/meetings/1">Planning call</a>');
    const action = focusHeading(page, { page: '' });
    action.update({ page: '/meetings' });
    await nextTask();
    expect(document.activeElement).toBe(document.body);

    // The link pressed goes with the list; the meeting's heading comes once it is read.
    page.querySelector('a')!.focus();
    page.replaceChildren();
    action.update({ page: '/meetings/1' });
    await nextTask();
    expect(document.activeElement).toBe(document.body);
    page.innerHTML = '<h1><button>Planning call</button></h1>';
    await nextTask();
    const heading = page.querySelector('h1')!;
    expect(document.activeElement).toBe(heading);
    expect(heading.tabIndex).toBe(-1);
    action.destroy();
  });

  it('after first run, moves to the first page’s heading too, as first run’s last button went', async () => {
    for (const first of ['', '/meetings']) {
      const page = fixture('');
      const action = focusHeading(page, { page: first, firstToo: true });
      action.update({ page: '/meetings', firstToo: true });
      await nextTask();
      page.innerHTML = '<h1>Meetings</h1>';
      await nextTask();
      expect(document.activeElement, `from “${first}”`).toBe(page.querySelector('h1'));
      action.destroy();
      page.remove();
    }
  });

  it('stays where the person put it while the page was still coming', async () => {
    const page = fixture('');
    const search = fixture('<input aria-label="Search transcripts">').querySelector('input')!;
    const action = focusHeading(page, { page: '/meetings' });
    action.update({ page: '/people' });
    await nextTask();
    search.focus();
    page.innerHTML = '<h1>People</h1>';
    await nextTask();
    expect(document.activeElement).toBe(search);
    action.destroy();
  });
});
