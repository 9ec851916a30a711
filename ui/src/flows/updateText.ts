// The update screen's derived parts: pure functions of the settings copy and update status.
import type { UpdateInfo } from "../shell/types";

/**
 * The patch-notes address as it may be opened: only an address that parses as http or https
 * (it comes from the release server, so anything else is never handed to the opener).
 */
export function openableNotesUrl(url: string | null): string | null {
  if (url === null) return null;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.href : null;
  } catch {
    return null;
  }
}

/** Whether the notes fold-out is shown: some notes, or an address that may be opened. */
export const hasNotes = (info: UpdateInfo) =>
  info.patchNotes.length > 0 || openableNotesUrl(info.patchNotesUrl) !== null;

export type StatusLine =
  { kind: "available"; title: string; detail: string } | { kind: "current"; text: string };

/** The status part under the summary: an update card, or the "latest version" line. */
export function statusLine(info: UpdateInfo): StatusLine {
  if (info.updateAvailable)
    return {
      kind: "available",
      title: `Version ${info.latestLabel} is available`,
      detail: `You have ${info.installedVersion ?? "no patch installed"}.`,
    };
  return { kind: "current", text: `You're on the latest version (${info.latestLabel}).` };
}
