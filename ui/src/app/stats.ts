// The lobby statistics arrive as the document's JSON text; the page parses it here.
import { parseLobbyStats, type LobbyStats } from "../activity/stats";

/** The parsed document; throws the parser's text when it is not JSON or not a JSON object. */
export function parseStats(text: unknown): LobbyStats {
  if (typeof text !== "string") throw new Error("The lobby statistics did not arrive as text.");
  return parseLobbyStats(text);
}
