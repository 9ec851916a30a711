// The first lines of the cards that come up for the player in the lobby: an incoming challenge,
// the map vote and the match card. The cards show them, and the view's announcer speaks them.
import { isHost } from "./wording";

/** The incoming challenge card's title. */
export const challengeTitle = (nickname: string): string => `${nickname} wants to play you`;

/** The map vote's heading: the first round, or the second after a disagreement. */
export const voteHeading = (round: number): string =>
  round === 1 ? "Pick a map" : "Still no agreement — pick again";

/** The match card's heading, by the player's role. */
export const matchHeading = (role: string): string =>
  isHost(role) ? "You're hosting" : "You're joining";
