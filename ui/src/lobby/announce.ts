// What the lobby view tells a screen reader when a card comes up that a player who sees the
// page notices at once: an incoming challenge, the map vote, the match card. Each announcement
// is the card's own first lines, in the words the card shows.
import type { LobbyState, LobbyView } from "./state";
import { challengeTitle, matchHeading, voteHeading } from "./headings";
import { moreWaitingLine } from "./roster";
import { actionLine, isCooperative, versusWord } from "./wording";

/** The lines to announce for the view as it is drawn: none but for the cards named above. */
export function lobbyAnnouncement(s: LobbyState, view: LobbyView): string[] {
  const coop = isCooperative(s.selectedFormat);
  switch (view) {
    case "vote":
      return [voteHeading(s.vote!.round), `${versusWord(coop)} ${s.vote!.opponent}`];
    case "match": {
      const match = s.match!;
      return [
        matchHeading(match.role),
        `${versusWord(coop)} ${match.opponent}`,
        actionLine(match.role, coop),
      ];
    }
    case "roster": {
      const first = s.incoming[0];
      if (!first) return [];
      const more = moreWaitingLine(s.incoming.length);
      return more === null
        ? [challengeTitle(first.nickname)]
        : [challengeTitle(first.nickname), more];
    }
    default:
      return [];
  }
}
