// Reading the roster: who is the player, who else is shown under the format filter, and the
// status pill of each entry.
import { gameFormats, type GameFormat } from "../app/formats";
import { sameId, type PlayerId, type RosterEntry } from "./vocabulary";

/** Tones shared with the image verdicts of the style sheet. */
export type PillTone = "clean" | "modified" | "unrecognized";

export interface Pill {
  label: string;
  tone: PillTone;
}

/** The status pill of a roster entry; the first matching row wins. */
export function playerStatusPill(entry: RosterEntry): Pill {
  if (entry.inSession || entry.status === "matched")
    return { label: "In a match", tone: "modified" };
  if (entry.gameRunning && entry.idle) return { label: "Away", tone: "modified" };
  if (entry.gameRunning && entry.status === "searching")
    return { label: "Looking for a game", tone: "clean" };
  if (entry.gameRunning) return { label: "Ready", tone: "clean" };
  return { label: "Game not open", tone: "unrecognized" };
}

export interface RosterView {
  own: RosterEntry | null;
  /** Every other entry, in the order received. */
  others: RosterEntry[];
  /** The others that pass the only-this-format filter. */
  shown: RosterEntry[];
  hidden: number;
  /** The server's view of the own game; false without an own entry. */
  ownGameRunning: boolean;
  searching: boolean;
}

export function readRoster(
  roster: readonly RosterEntry[],
  you: PlayerId,
  selectedFormat: string,
  onlyThisFormat: boolean,
): RosterView {
  const own = roster.find((e) => sameId(e.id, you)) ?? null;
  const others = roster.filter((e) => !sameId(e.id, you));
  const shown = onlyThisFormat ? others.filter((e) => e.format === selectedFormat) : others;
  return {
    own,
    others,
    shown,
    hidden: others.length - shown.length,
    ownGameRunning: own?.gameRunning ?? false,
    searching: own?.status === "searching",
  };
}

/** The selector's options: each format's label and how many entries, the own one included, chose it. */
export function formatOptions(
  roster: readonly RosterEntry[],
): { format: GameFormat; label: string }[] {
  return gameFormats.map((format) => ({
    format,
    label: `${format.label} (${roster.filter((e) => e.format === format.id).length})`,
  }));
}

/** "2 more people are also waiting — ..." under the incoming challenge card. */
export function moreWaitingLine(queueLength: number): string | null {
  const n = queueLength - 1;
  if (n < 1) return null;
  return `${n} more ${n === 1 ? "person is" : "people are"} also waiting — you'll see them one at a time.`;
}

/** The note shown when the format filter hides every other player. */
export function hiddenPlayersLine(hidden: number): string {
  return `${hidden} player${hidden === 1 ? " is" : "s are"} here, but playing a different format. Untick the filter to see everyone.`;
}

/** The line under the player's own entry, by the state of their game. */
export function selfLine(own: RosterEntry): string {
  if (own.inSession)
    return "This is how you look to everyone else. Your game is connected, so nobody can challenge you right now.";
  if (own.gameRunning) return "This is how you look to everyone else.";
  return "This is how you look to everyone else. Open FFT and get to the tavern to show as ready.";
}

/** The text after the last backslash or slash of a path. */
export const fileNameOf = (path: string) =>
  path.slice(Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/")) + 1);
