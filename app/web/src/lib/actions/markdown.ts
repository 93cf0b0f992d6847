// use:markdown={source}: the element shows the Markdown as the elements
// lib/markdown.ts makes of it, replaced whenever the source changes.
import { renderMarkdown } from '../markdown';

export function markdown(node: HTMLElement, source: string) {
  node.replaceChildren(renderMarkdown(source));
  return {
    update(next: string) {
      node.replaceChildren(renderMarkdown(next));
    },
  };
}
