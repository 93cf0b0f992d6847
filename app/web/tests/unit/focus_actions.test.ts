import { afterEach, describe, expect, it } from 'vitest';
import { focusHeading } from '../../src/lib/actions/focus_heading';
import { focusOnOpen } from '../../src/lib/actions/focus_on_open';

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
  ])('%s', (_case, html) => {
    const action = focusOnOpen(fixture(html));
    expect(document.activeElement?.id).toBe('want');
    action.destroy();
  });

  it('gives the focus back to what opened it as it closes', async () => {
    const opener = fixture('<button>Change the tags</button>').querySelector('button')!;
    opener.focus();
    const node = fixture('<input aria-label="Add a tag">');
    const action = focusOnOpen(node);
    expect(document.activeElement).toBe(node.querySelector('input'));
    action.destroy();
    node.remove();
    await nextTask();
    expect(document.activeElement).toBe(opener);
  });

  it('leaves the focus alone when nothing harmless is there', () => {
    const action = focusOnOpen(fixture('<button data-destructive>Remove</button>'));
    expect(document.activeElement).toBe(document.body);
    action.destroy();
  });
});

describe('focus on a new page’s heading', () => {
  it('moves to the new page’s heading, also one that comes later, but not on the window’s first page', async () => {
    const page = fixture('<h1>Meetings</h1><a href="#/meetings/1">Planning call</a>');
    const action = focusHeading(page, '');
    action.update('/meetings');
    await nextTask();
    expect(document.activeElement).toBe(document.body);

    // The link pressed goes with the list; the meeting's heading comes once it is read.
    page.querySelector('a')!.focus();
    page.replaceChildren();
    action.update('/meetings/1');
    await nextTask();
    expect(document.activeElement).toBe(document.body);
    page.innerHTML = '<h1><button>Planning call</button></h1>';
    await nextTask();
    const heading = page.querySelector('h1')!;
    expect(document.activeElement).toBe(heading);
    expect(heading.tabIndex).toBe(-1);
    action.destroy();
  });

  it('stays where the person put it while the page was still coming', async () => {
    const page = fixture('');
    const search = fixture('<input aria-label="Search transcripts">').querySelector('input')!;
    const action = focusHeading(page, '/meetings');
    action.update('/people');
    await nextTask();
    search.focus();
    page.innerHTML = '<h1>People</h1>';
    await nextTask();
    expect(document.activeElement).toBe(search);
    action.destroy();
  });
});
