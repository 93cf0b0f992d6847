// A hit's passage in parts to show as text: the back end puts U+0002 before
// and U+0003 after each matched word (the transcript's own text never
// holds those two), and the page wraps those words in a mark of its own.
interface SnippetPart {
  text: string;
  hit: boolean;
}

const OPEN = '\u0002';
const CLOSE = '\u0003';

export function snippetParts(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let text = '';
  let hit = false;
  const flush = () => {
    if (text !== '') parts.push({ text, hit });
    text = '';
  };
  for (const char of snippet) {
    if (char === OPEN || char === CLOSE) {
      flush();
      hit = char === OPEN;
    } else {
      text += char;
    }
  }
  flush();
  return parts;
}
