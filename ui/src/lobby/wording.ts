// The match flow's texts. Melee formats are played through the tavern's Melee menu; the
// cooperative format through a Rendezvous, so the same moment is worded two ways. The wording
// follows the format the player selected, not the match's map.
import { findFormat } from "../app/formats";
import type { MatchMap } from "./vocabulary";

/** The selected format is the cooperative one; an id not in the table counts as melee. */
export const isCooperative = (selectedFormat: string): boolean =>
  findFormat(selectedFormat)?.melee === false;

export const isHost = (role: string): boolean => role === "host";

/** The banner label by how the map was settled. */
export const mapDecidedLabels: Readonly<Record<string, string>> = {
  agreed: "Your map — you both picked it",
  yoursAlone: "Your map — your pick; they never voted",
  theirsAlone: "Your map — you missed the vote, so theirs stands",
  drawn: "Your map — no agreement, so it was drawn",
};

export function mapDecidedLabel(map: MatchMap): string {
  const decided = map.decided;
  if (decided !== null && Object.hasOwn(mapDecidedLabels, decided))
    return mapDecidedLabels[decided];
  return "Your map";
}

/** The banner's second line: "{size} · {format} rotation". */
export const mapMetaLine = (map: MatchMap): string =>
  `${map.size ?? ""} · ${map.format ?? ""} rotation`;

/** "against" or, for the cooperative format, "with". */
export const versusWord = (coop: boolean): string => (coop ? "with" : "against");

/** What to do in the game: the bold line of the match card. */
export function actionLine(role: string, coop: boolean): string {
  if (coop) return `Head to the tavern and ${isHost(role) ? "host" : "join"} your Rendezvous`;
  return `Tavern → Melee → ${isHost(role) ? "Host" : "Join"} Melee Battle`;
}

export function matchNotification(
  role: string,
  opponent: string,
  coop: boolean,
): { title: string; body: string } {
  const host = isHost(role);
  return {
    title: `Match found — you're ${host ? "hosting" : "joining"}`,
    body: coop
      ? `${opponent}. Head to the tavern and ${host ? "host" : "join"} your Rendezvous.`
      : `${opponent}. Go to Tavern → Melee → ${host ? "Host" : "Join"} Melee Battle.`,
  };
}

export function deadlineNotification(
  remaining: number,
  coop: boolean,
): { title: string; body: string } {
  const action = coop ? "host your Rendezvous" : "start Host Melee Battle";
  return {
    title: "Your opponent is waiting",
    body: `Please ${action} within ${remaining} seconds, or this match will be called off.`,
  };
}

/** Seconds as minutes, a colon and two-digit seconds: 95 → "1:35". */
export function minutesAndSeconds(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** The map vote's note under the choices. */
export function voteNote(
  yourPick: number | null,
  opponentPicked: boolean,
  round: number,
): string[] {
  const first =
    yourPick === null
      ? opponentPicked
        ? "They've chosen. Their pick stays hidden until you've made yours."
        : "Choose one. You won't see their pick until you've both chosen."
      : opponentPicked
        ? "Both in — settling it now."
        : "Locked in. Waiting for them.";
  const second =
    round === 1
      ? "Agree and you play that map. Disagree and you'll choose between the two you each picked."
      : "These are the two you each picked. Last round — disagree again and the server takes one.";
  return [first, second];
}
