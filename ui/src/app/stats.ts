// The lobby statistics arrive as the document's JSON text; the page parses it here.
import type { LobbyStats } from "../shell/types";

/** The parsed document, or a thrown text when it is not JSON or not a JSON object. */
export function parseStats(text: string): LobbyStats {
  const value: unknown = JSON.parse(text);
  if (value === null || typeof value !== "object" || Array.isArray(value))
    throw new Error("The lobby statistics are not a JSON object.");
  return value as LobbyStats;
}
