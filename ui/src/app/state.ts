// Everything the page holds while it runs. It starts afresh with each load: the page keeps
// nothing between runs but what it writes with `set_state`.
import type {
  IsoCheck,
  LauncherState,
  PackageInfo,
  PatchInfo,
  PatchResult,
  PpssppStatus,
  SaveBackup,
  UpdateInfo,
} from "../shell/types";
import type { LobbyStats } from "../activity/stats";

export type Screen =
  "menu" | "install" | "update" | "reset" | "report" | "academy" | "activity" | "lobby";

export type InstallStep = "game" | "patch" | "emulator";

/** A newer launcher offered on the menu, with the version that is running. */
export interface LauncherOffer {
  version: string;
  current: string;
}

export interface AppState {
  screen: Screen;
  installStep: InstallStep;
  /** Set while a flow runs: shows the busy block and removes the screen. */
  busy: string | null;
  error: string | null;
  notice: string | null;
  /** The record last read with `get_state`, or last written by the page; null until read. */
  settings: LauncherState | null;
  ppsspp: PpssppStatus | null;
  backups: SaveBackup[];
  appVersion: string | null;
  update: UpdateInfo | null;
  offer: LauncherOffer | null;
  /** The launcher version the player answered "Not now" for; this run only. */
  dismissedLauncherVersion: string | null;
  /** When the last update check that was not skipped began (ms since 1970). */
  lastUpdateCheck: number | null;
  /** When the last reload caused by focus began (ms since 1970). */
  lastFocusReload: number | null;
  /** The display-name input shared by the menu's rename row and the install screen. */
  nameField: string;
  renaming: boolean;
  stats: LobbyStats | null;
  statsLoading: boolean;
  statsError: string | null;
  changelogOpen: boolean;
  /** From the game-state poll, which runs only while the menu is shown. */
  gameRunning: boolean;
  /** The menu's launch latch: a launch was asked for and the game has not been seen yet. */
  launching: boolean;

  // The install flow's own state.
  candidates: IsoCheck[];
  /** How the candidate list was last filled; the list shows only when set. */
  listSource: "search" | "pick" | null;
  chosenImage: IsoCheck | null;
  patchFile: string | null;
  patchSummary: PatchInfo | null;
  downloadedPackage: PackageInfo | null;
  patchResult: PatchResult | null;

  /** The update screen's notes fold-out; keeps its position for the rest of the run. */
  notesOpen: boolean;
}

export const initialAppState: AppState = {
  screen: "menu",
  installStep: "game",
  busy: null,
  error: null,
  notice: null,
  settings: null,
  ppsspp: null,
  backups: [],
  appVersion: null,
  update: null,
  offer: null,
  dismissedLauncherVersion: null,
  lastUpdateCheck: null,
  lastFocusReload: null,
  nameField: "",
  renaming: false,
  stats: null,
  statsLoading: false,
  statsError: null,
  changelogOpen: false,
  gameRunning: false,
  launching: false,
  candidates: [],
  listSource: null,
  chosenImage: null,
  patchFile: null,
  patchSummary: null,
  downloadedPackage: null,
  patchResult: null,
  notesOpen: false,
};
