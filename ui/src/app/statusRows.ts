// The menu's status list of the player's setup, worked out from the emulator status and the
// settings copy. Before the first reload answers, every row is open and no note shows.
import type { LauncherState, PpssppStatus } from "../shell/types";

export type StatusRow =
  | {
      kind: "emulator";
      done: boolean;
      text: string;
      /** Link-style button that runs `locatePpsspp`. */
      locate: "change" | "locate it";
      /** Offer "find it automatically" (`autoLocatePpsspp`). */
      autoLocate: boolean;
    }
  | {
      kind: "online";
      done: boolean;
      text: string;
      /** The emulator's nickname with its "change" button, when shown. */
      nickname: string | null;
    }
  | { kind: "rename" }
  | { kind: "savedata"; done: boolean; text: string }
  | { kind: "patched"; done: boolean; text: string }
  | { kind: "note"; text: string };

export function statusRows(
  status: PpssppStatus | null,
  settings: LauncherState | null,
  renaming: boolean,
): StatusRow[] {
  const installed = status?.installed ?? false;
  const rows: StatusRow[] = [
    {
      kind: "emulator",
      done: installed,
      text: installed ? "PPSSPP app found" : "Can't find the PPSSPP app",
      locate: installed ? "change" : "locate it",
      autoLocate: status?.executableChosen ?? false,
    },
  ];
  if (installed && status?.executable) rows.push({ kind: "note", text: status.executable });

  const configured = status?.configured ?? false;
  const drift = status?.settingsDrift.length ?? 0;
  const nickname = status?.nickname ?? "";
  rows.push({
    kind: "online",
    done: configured && drift === 0,
    text: !configured
      ? "Online settings not applied"
      : drift === 0
        ? "Online settings applied"
        : `${drift} online settings need attention`,
    nickname: configured && nickname !== "" && !renaming ? nickname : null,
  });
  if (renaming) rows.push({ kind: "rename" });

  const savedata = status?.savedataInstalled ?? false;
  rows.push({
    kind: "savedata",
    done: savedata,
    text: `Quorvale save data ${savedata ? "installed" : "not installed"}`,
  });
  if (status && status.memstick !== "")
    rows.push({
      kind: "note",
      text: status.memstickConfirmed
        ? `PPSSPP data at ${status.memstick}`
        : `Assuming PPSSPP data is at ${status.memstick} — run PPSSPP once to be sure`,
    });

  const version = settings?.patchVersion ?? "";
  rows.push({
    kind: "patched",
    done: settings?.patchedIso != null,
    text: version !== "" ? `Patched game · ${version}` : "Game not patched yet",
  });
  return rows;
}

/** The rename row's "Save": a trimmed name that is not empty and not the current nickname. */
export function canSaveName(nameField: string, status: PpssppStatus | null): boolean {
  const name = nameField.trim();
  return name !== "" && name !== (status?.nickname ?? null);
}

/** The netplay settings that did not take, as the error line words them after a rename or setup. */
export function settingsNotApplied(keys: readonly string[]): string {
  return `These settings didn't apply: ${keys.join(", ")}`;
}
