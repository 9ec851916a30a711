// Course texts as the reader shows them and as speech reads them: [label](url) link pieces, and
// the plain sentence a page reads aloud as.
import type { CoursePage } from "./courses";

/** The pace a page is read aloud at, a little slower than the voice's own (1). */
export const SPEECH_RATE = 0.95;

export type TextPiece = { text: string } | { label: string; url: string };

// A label is one or more characters other than "]"; a url any characters other than ")".
const linkPattern = /\[([^\]]+)\]\(([^)]*)\)/g;

/** The text cut into plain pieces and link pieces, in order; empty plain pieces left out. */
export function splitLinks(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const match of text.matchAll(linkPattern)) {
    if (match.index > at) pieces.push({ text: text.slice(at, match.index) });
    pieces.push({ label: match[1], url: match[2] });
    at = match.index + match[0].length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at) });
  return pieces;
}

/** The text with every link piece replaced by its label. */
export const withoutLinks = (text: string) => text.replace(linkPattern, "$1");

// Emoji, arrows and dingbats, the two emoji of the general punctuation block (‼ and ⁉), which
// would otherwise be read out as symbols, and the emoji variation selector and joiner.
const unspoken = /[\u{1F000}-\u{1FAFF}\u{2190}-\u{27BF}\u{203C}\u{2049}]|\u{FE0F}|\u{200D}/gu;

/** What reading a page aloud says: its title, then its texts, as one clean run of sentences. */
export function speechText(page: CoursePage): string {
  const parts = [page.title];
  for (const block of page.blocks) {
    if ("p" in block) parts.push(withoutLinks(block.p));
    else if ("h" in block) parts.push(block.h);
    else if ("done" in block) parts.push(block.done);
    else if ("list" in block) parts.push(...block.list.map(withoutLinks));
  }
  return parts
    .join(". ")
    .replaceAll("..", ".")
    .replace(unspoken, "")
    .replace(/\s{2,}/g, " ")
    .trim();
}
