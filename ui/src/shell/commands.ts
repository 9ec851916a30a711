// Typed wrappers of the program's own commands that the page calls. Each resolves with the
// reply value or rejects with the command's failure text, unchanged.
import { invoke } from "./bridge";
import type {
  GameState,
  IsoCheck,
  LauncherState,
  PackageInfo,
  PatchInfo,
  PatchResult,
  PpssppInstall,
  PpssppStatus,
  SaveBackup,
  SavedataComparison,
  UpdateInfo,
} from "./types";

// Settings and window.
export const getState = () => invoke<LauncherState>("get_state");
export const setState = (next: LauncherState) => invoke<null>("set_state", { next });
export const flashWindow = (on: boolean) => invoke<null>("flash_window", { on });
export const quitApp = () => invoke<null>("quit_app");

// Disc image and patching.
export const verifyIso = (path: string) => invoke<IsoCheck>("verify_iso", { path });
export const scanForIsos = () => invoke<IsoCheck[]>("scan_for_isos");
export const readPatch = (path: string) => invoke<PatchInfo>("read_patch", { path });
export const patchGame = (args: {
  isoPath: string;
  ppfPath: string;
  outPath: string;
  expectedMd5: string | null;
}) => invoke<PatchResult>("patch_game", args);
export const suggestOutputPath = (label: string) =>
  invoke<string>("suggest_output_path", { label });

// Emulator and game.
export const ppssppStatus = () => invoke<PpssppStatus>("ppsspp_status");
export const setPpssppPath = (path: string | null) =>
  invoke<PpssppStatus>("set_ppsspp_path", { path });
/** The netplay settings that still differ after the merge; normally empty. */
export const configurePpsspp = (nickname: string) =>
  invoke<string[]>("configure_ppsspp", { nickname });
export const launchPpsspp = (isoPath: string | null) => invoke<null>("launch_ppsspp", { isoPath });
export const gameState = () => invoke<GameState>("game_state");

// Save data.
export const checkSavedata = (sourceSavedata: string) =>
  invoke<SavedataComparison>("check_savedata", { sourceSavedata });
/** The installed save folder's path. */
export const installSavedata = (sourceSavedata: string) =>
  invoke<string>("install_savedata", { sourceSavedata });
export const findSavedataDir = (root: string) =>
  invoke<string | null>("find_savedata_dir", { root });
export const listSaveBackups = () => invoke<SaveBackup[]>("list_save_backups");
export const restoreSaveBackup = (path: string) => invoke<string>("restore_save_backup", { path });
export const recordSaveReset = (version: string) => invoke<null>("record_save_reset", { version });
export const recordSaveResetIfCurrent = () => invoke<boolean>("record_save_reset_if_current");

// Release feed and updates.
export const checkForUpdate = () => invoke<UpdateInfo>("check_for_update");
/** The statistics document as JSON text; the page parses it. */
export const fetchStats = () => invoke<string>("fetch_stats");
export const downloadPatchPackage = () => invoke<PackageInfo>("download_patch_package");
export const ensurePpsspp = () => invoke<PpssppInstall>("ensure_ppsspp");
/** The downloaded installer's path. */
export const downloadLauncherUpdate = () => invoke<string>("download_launcher_update");
export const applyLauncherUpdate = (installer: string) =>
  invoke<null>("apply_launcher_update", { installer });

// Lobby connection.
export const lobbyConnect = (address: string, nickname: string | null) =>
  invoke<null>("lobby_connect", { address, nickname });
export const lobbySend = (message: unknown) => invoke<null>("lobby_send", { message });
export const lobbyDisconnect = () => invoke<null>("lobby_disconnect");
