// An answer's text as the page shows it: plain text runs, and each source
// number of a marker ("[2]", "[1, 3]") as a link to that source's meeting
// at the cited moment. A number that names no source stays text.
import type { AskCitation } from '../../bridge/types/brain';
import { href } from '../../lib/router.svelte';

type AnswerPart = { text: string } | { citation: AskCitation };

// The back end's markers: one to six digits, commas between, spaces allowed.
const MARKER = /\[( *\d{1,6} *(?:, *\d{1,6} *)*)\]/g;

export function answerParts(answer: string, citations: AskCitation[]): AnswerPart[] {
  const byNumber = new Map(citations.map((citation) => [citation.n, citation]));
  const parts: AnswerPart[] = [];
  const addText = (text: string) => {
    if (!text) return;
    const last = parts.at(-1);
    if (last && 'text' in last) last.text += text;
    else parts.push({ text });
  };
  let at = 0;
  for (const found of answer.matchAll(MARKER)) {
    const cited = found[1]!.split(',').map((n) => byNumber.get(Number(n.trim())));
    addText(answer.slice(at, found.index));
    if (cited.every((citation) => citation !== undefined)) {
      for (const citation of cited) parts.push({ citation: citation! });
    } else {
      addText(found[0]);
    }
    at = found.index + found[0].length;
  }
  addText(answer.slice(at));
  return parts;
}

// The meeting page at the cited moment; a source of no moment opens the
// meeting at its start, one of no meeting opens nothing.
export function sourceLink(citation: AskCitation): string | null {
  if (!citation.meetingId) return null;
  const at = citation.ms > 0 ? `?at=${citation.ms}` : '';
  return href(`/meetings/${encodeURIComponent(citation.meetingId)}${at}`);
}
