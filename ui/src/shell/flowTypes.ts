// Records of the image, patch, emulator, save-data and release commands, as the native side
// writes them.

export type IsoStatus = "clean" | "modified" | "unrecognized";

/** The verdict on one image file. */
export interface IsoCheck {
  path: string;
  fileName: string;
  folder: string;
  size: number;
  status: IsoStatus;
  message: string;
  md5: string | null;
  discId: string | null;
}

/** Summary of a PPF file. */
export interface PatchInfo {
  format: string;
  description: string;
  records: number;
  bytesPatched: number;
}

/** Outcome of writing the patched image. */
export interface PatchResult {
  outputPath: string;
  recordsApplied: number;
  bytesWritten: number;
  discId: string | null;
  sourceUntouched: boolean;
}

/** A downloaded and unpacked patch package. */
export interface PackageInfo {
  version: string;
  label: string;
  ppfPath: string;
  savedataDir: string | null;
  packageDir: string;
  patchedIsoMd5: string;
}

/** Outcome of fetching the emulator: exactly one of the two paths is set. */
export interface PpssppInstall {
  alreadyInstalled: boolean;
  executable: string | null;
  installerLaunched: string | null;
}

export interface PpssppStatus {
  installed: boolean;
  executable: string | null;
  memstick: string;
  iniPath: string;
  configured: boolean;
  savedataPath: string;
  nickname: string | null;
  settingsDrift: string[];
  savedataInstalled: boolean;
  memstickConfirmed: boolean;
  executableChosen: boolean;
}

export type SaveDataState = "notInstalled" | "matchesPackage" | "hasLocalChanges";

/** One save-data backup; `takenAt` is 0 when its folder name gives no time. */
export interface SaveBackup {
  path: string;
  takenAt: number;
}

/** The update status: installed against published patch, save reset, launcher versions. */
export interface UpdateInfo {
  latestVersion: string;
  latestLabel: string;
  installedVersion: string | null;
  updateAvailable: boolean;
  patchedIsoMd5: string;
  installerAvailable: boolean;
  launcherUpdateAvailable: boolean;
  launcherLatestVersion: string | null;
  launcherCurrentVersion: string;
  saveResetPending: boolean;
  saveResetRequired: boolean;
  patchNotes: string[];
  patchNotesUrl: string | null;
}
