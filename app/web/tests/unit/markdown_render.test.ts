import { describe, expect, it } from 'vitest';
import { renderMarkdown } from '../../src/lib/markdown';

// The rendered Markdown as a tree, to ask what elements and attributes it holds.
function tree(source: string): HTMLElement {
  const box = document.createElement('div');
  box.replaceChildren(renderMarkdown(source));
  return box;
}

describe('Markdown from agents and models', () => {
  it('keeps plain formatting, below the page’s own headings', () => {
    const box = tree('# Budget\n\n## Key points\n\n- **Spend** is *down*\n- `code`\n\n1. first\n\n> said\n\n| a | b |\n|---|---|\n| 1 | 2 |');
    expect(box.querySelector('h3')?.textContent).toBe('Budget');
    expect(box.querySelector('h4')?.textContent).toBe('Key points');
    expect(box.querySelector('h1, h2')).toBeNull();
    expect(box.querySelector('li strong')?.textContent).toBe('Spend');
    expect(box.querySelector('li em')?.textContent).toBe('down');
    expect(box.querySelector('ol li')?.textContent).toBe('first');
    expect(box.querySelector('blockquote')).not.toBeNull();
    expect(box.querySelector('td')?.textContent).toBe('1');
  });

  it.each([
    ['a script', '<script>alert(1)</script>', '<script>alert(1)</script>'],
    ['an image with a handler', '<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
    ['inline markup with a handler', 'Hi <b onclick="steal()">there</b>', '<b onclick="steal()">there</b>'],
    ['a frame', '<iframe src="https://evil.example"></iframe>', '<iframe'],
  ])('shows %s written in the text as its characters', (_, source, shown) => {
    const box = tree(source);
    expect(box.textContent).toContain(shown);
    expect(box.querySelector('script, img, iframe, b, [onclick], [onerror], [src]')).toBeNull();
  });

  it.each([
    ['a web link', '[the plan](https://example.com/plan)', 'the plan (https://example.com/plan)'],
    ['a bare web address', '<https://example.com>', 'https://example.com'],
    ['a script address', '[click](javascript:alert(1))', 'click'],
    ['a file address', '[notes](file:///etc/passwd)', 'notes'],
    ['a picture', '![the chart](https://example.com/chart.png)', 'the chart'],
  ])('shows %s as words, opening and fetching nothing', (_, source, shown) => {
    const box = tree(source);
    expect(box.textContent?.trim()).toBe(shown);
    expect(box.querySelector('a, img, [href], [src]')).toBeNull();
  });

  it('shows a task list’s boxes as characters, not form fields', () => {
    const box = tree('- [ ] open\n- [x] done');
    expect(box.textContent).toContain('☐ open');
    expect(box.textContent).toContain('☑ done');
    expect(box.querySelector('input')).toBeNull();
  });
});
