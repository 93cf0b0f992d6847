// Markdown that agents and models write (summaries, templates) as elements
// the page may show: marked renders it, raw HTML in it stays text, and
// DOMPurify keeps only the plain formatting tags below and hands them over
// as a fragment of elements, never as markup for the page to parse.
import DOMPurify from 'dompurify';
import { Marked, type Tokens } from 'marked';

const ALLOWED_TAGS = [
  'p', 'br', 'strong', 'em', 'del', 'code', 'pre', 'blockquote', 'hr',
  'ul', 'ol', 'li', 'h3', 'h4', 'h5', 'h6',
  'table', 'thead', 'tbody', 'tr', 'th', 'td', 'span',
];
const ALLOWED_ATTR = ['class', 'start', 'align'];

// The page's own headings sit above the text: its "#" is a third level.
const TOP_HEADING = 3;

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function isWebAddress(address: string): boolean {
  try {
    const url = new URL(address);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

// The window opens no outside page and the program has no command that
// would hand an address to the browser, so a link is shown as its words,
// followed by its address when that is a web address the words do not
// already spell out.
function linkText(label: string, href: string, plainLabel: string): string {
  if (!isWebAddress(href) || plainLabel.trim() === href) return `<span class="md-link">${label}</span>`;
  return `<span class="md-link">${label}</span> <span class="md-address">(${escapeHtml(href)})</span>`;
}

const marked = new Marked({
  gfm: true,
  breaks: false,
  async: false,
  renderer: {
    html(token: Tokens.HTML | Tokens.Tag): string {
      const shown = escapeHtml(token.text);
      return 'block' in token && token.block ? `<p>${shown.trim()}</p>\n` : shown;
    },
    heading({ tokens, depth }: Tokens.Heading): string {
      const level = Math.min(6, depth + TOP_HEADING - 1);
      return `<h${level}>${this.parser.parseInline(tokens)}</h${level}>\n`;
    },
    link({ href, tokens, text }: Tokens.Link): string {
      return linkText(this.parser.parseInline(tokens), href, text);
    },
    // Nothing is fetched from outside: a picture shows as its description.
    image({ text }: Tokens.Image): string {
      return text ? `<span class="md-image">${escapeHtml(text)}</span>` : '';
    },
    checkbox({ checked }: Tokens.Checkbox): string {
      return checked ? '☑ ' : '☐ ';
    },
  },
});

export function renderMarkdown(source: string): DocumentFragment {
  const html = marked.parse(source, { async: false });
  const kept = DOMPurify.sanitize(html, { ALLOWED_TAGS, ALLOWED_ATTR, ALLOW_DATA_ATTR: false, RETURN_DOM_FRAGMENT: true });
  return kept ?? document.createDocumentFragment();
}
