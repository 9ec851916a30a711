// Typed wrappers of the commands behind the install, update and save-data flows.
import { invoke } from "./bridge";
import type {
  IsoCheck,
  PackageInfo,
  PatchInfo,
  PatchResult,
  PpssppInstall,
  SaveDataState,
  UpdateInfo,
} from "./flowTypes";

export const scanForIsos = () => invoke<IsoCheck[]>("scan_for_isos");
export const verifyIso = (path: string) => invoke<IsoCheck>("verify_iso", { path });

export const downloadPatchPackage = () => invoke<PackageInfo>("download_patch_package");
export const readPatch = (path: string) => invoke<PatchInfo>("read_patch", { path });
export const suggestOutputPath = (label: string) =>
  invoke<string>("suggest_output_path", { label });
export const patchGame = (args: {
  isoPath: string;
  ppfPath: string;
  outPath: string;
  expectedMd5: string | null;
}) => invoke<PatchResult>("patch_game", args);

export const checkSavedata = (sourceSavedata: string) =>
  invoke<SaveDataState>("check_savedata", { sourceSavedata });
export const installSavedata = (sourceSavedata: string) =>
  invoke<string>("install_savedata", { sourceSavedata });
export const findSavedataDir = (root: string) =>
  invoke<string | null>("find_savedata_dir", { root });
export const restoreSaveBackup = (path: string) =>
  invoke<string>("restore_save_backup", { path });
export const recordSaveReset = (version: string) =>
  invoke<null>("record_save_reset", { version });

/** The netplay settings that still differ after the merge (normally none). */
export const configurePpsspp = (nickname: string) =>
  invoke<string[]>("configure_ppsspp", { nickname });
export const ensurePpsspp = () => invoke<PpssppInstall>("ensure_ppsspp");

export const checkForUpdate = () => invoke<UpdateInfo>("check_for_update");
/** The path of the downloaded installer. */
export const downloadLauncherUpdate = () => invoke<string>("download_launcher_update");
export const applyLauncherUpdate = (installer: string) =>
  invoke<null>("apply_launcher_update", { installer });
