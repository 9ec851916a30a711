// What the lobby view tells a screen reader when a card comes up that a player who sees the
// page notices at once: an incoming challenge, the map vote, the match card. Each announcement
// is the card's own first lines, in the words the card shows.
import { flowCard, type LobbyState } from "./flow";
import { challengeTitle, matchHeading, voteHeading } from "./headings";
import { moreWaitingLine } from "./roster";
import { actionLine, isCooperative, versusWord } from "./wording";

/**
 * The lines to announce for the view as it is drawn: none while a gate card (`gated`: the
 * save-reset or the patch card; the update card comes from the state) or the connect form
 * stands in the cards' place.
 */
export function lobbyAnnouncement(s: LobbyState, gated: boolean): string[] {
  if (gated || s.updateRequired !== null || !s.welcomed) return [];
  const coop = isCooperative(s.selectedFormat);
  switch (flowCard(s)) {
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
    case "standby":
      return [];
    case null: {
      const first = s.incoming[0];
      if (!first) return [];
      const more = moreWaitingLine(s.incoming.length);
      return more === null
        ? [challengeTitle(first.nickname)]
        : [challengeTitle(first.nickname), more];
    }
  }
}
