// The chat's display filter: stars out listed words in what the player reads. It never changes
// what is sent, and it works on whole tokens only, so a listed word inside a longer word (a town
// in Lincolnshire, say) is left alone.

export const swearWords: readonly string[] = [
  "arse",
  "arsehole",
  "ass",
  "asshole",
  "bastard",
  "bitch",
  "bollock",
  "bollocks",
  "bugger",
  "chode",
  "cock",
  "crap",
  "cunt",
  "dick",
  "dickhead",
  "douche",
  "fuck",
  "goddamn",
  "jackass",
  "jerkoff",
  "knob",
  "motherfucker",
  "nob",
  "piss",
  "prick",
  "pussy",
  "shit",
  "shite",
  "slut",
  "twat",
  "wank",
  "wanker",
  "whore",
];

const listed = new Set(swearWords);

/** Look-alike characters typed to dodge a filter, read back as the letters they stand for. */
const substitutions: Readonly<Record<string, string>> = {
  "0": "o",
  "1": "i",
  "3": "e",
  "4": "a",
  "5": "s",
  "7": "t",
  "@": "a",
  $: "s",
  "!": "i",
  "|": "i",
  "*": "",
};

/** Longest first, so the first match is the one removed. */
const endings = ["s", "es", "ed", "ing", "er", "ers", "y", "ies", "in", "ins"].sort(
  (a, b) => b.length - a.length,
);

const notKeyCharacter = /[^\p{L}\p{Nd}@$!|*]/gu;
const keyRun = /[\p{L}\p{Nd}@$!|*]+/gu;
const whiteSpaceRuns = /(\p{White_Space}+)/u;

/** The token reduced to what is compared with the list. */
function tokenKey(token: string): string {
  const kept = token.replace(notKeyCharacter, "").toLowerCase();
  let key = "";
  for (const ch of kept) key += Object.hasOwn(substitutions, ch) ? substitutions[ch] : ch;
  // "fuuuuck": a run of three or more of one character counts once.
  return key.replace(/(.)\1{2,}/gsu, "$1");
}

function isHit(token: string): boolean {
  const key = tokenKey(token);
  if (key === "") return false;
  if (listed.has(key)) return true;
  const ending = endings.find((e) => key.endsWith(e));
  if (ending === undefined) return false;
  const stem = key.slice(0, key.length - ending.length);
  return [...stem].length >= 3 && listed.has(stem);
}

function starRun(run: string): string {
  const chars = [...run];
  if (chars.length === 1) return "*";
  return chars[0] + "*".repeat(chars.length - 1);
}

/** The text with every listed word starred out, white space and punctuation kept. */
export function starOutSwearing(text: string): string {
  return text
    .split(whiteSpaceRuns)
    .map((part, i) => (i % 2 === 1 || !isHit(part) ? part : part.replace(keyRun, starRun)))
    .join("");
}
