// Records that cross the bridge, as the native side writes them. Every key is always present;
// an unset optional arrives as null.

import { launcherStateKinds } from "./settingsRecord.js";

interface KindValues {
  text: string;
  flag: boolean;
}

type LauncherStateKinds = typeof launcherStateKinds;

/** The persisted settings record ("state.json"), written back whole by the page. */
export type LauncherState = {
  -readonly [K in keyof LauncherStateKinds]: KindValues[LauncherStateKinds[K]] | null;
};

/** The fields of `LauncherState` in the record's own order. */
export const launcherStateFields = Object.keys(launcherStateKinds) as (keyof LauncherState)[];

/** The record with every field unset. */
export const emptyLauncherState = Object.fromEntries(
  launcherStateFields.map((field) => [field, null]),
) as LauncherState;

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

/** Outcome of patching a copy of the clean image. */
export interface PatchResult {
  outputPath: string;
  recordsApplied: number;
  bytesWritten: number;
  discId: string | null;
  sourceUntouched: boolean;
}

/** Where the emulator and its memory stick are, and whether online play is set up. */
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

/** Whether the emulator runs and whether it is in a netplay session. */
export interface GameState {
  running: boolean;
  inSession: boolean;
}

/** One save-data backup; `takenAt` is seconds since 1970, 0 when unknown. */
export interface SaveBackup {
  path: string;
  takenAt: number;
}

export type SavedataComparison = "notInstalled" | "matchesPackage" | "hasLocalChanges";

/** The published patch and launcher against what the player has. */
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

/** A downloaded and unpacked patch package. */
export interface PackageInfo {
  version: string;
  label: string;
  ppfPath: string;
  savedataDir: string | null;
  packageDir: string;
  patchedIsoMd5: string;
}

/** Outcome of making sure the emulator is installed; exactly one path is set. */
export interface PpssppInstall {
  alreadyInstalled: boolean;
  executable: string | null;
  installerLaunched: string | null;
}
