// Native commands of the install, update and save-data flows for the fake native side, answering
// as the launcher does from a small in-memory world kept in `native.data`:
//   release      the published patch {version, label, md5, requireSaveReset, notes, notesUrl}
//                and launcher {launcher: version or null}; absent: the server is unreachable
//   drift        the netplay keys configure_ppsspp leaves unapplied
//   images       path -> IsoCheck for verify_iso (other paths are "not a file"); scan: the list
//   package      the PackageInfo of download_patch_package; patches: ppf path -> PatchInfo
//   savedata     what check_savedata answers ("fail" rejects); savedataDirs: root -> folder
//   picks        the open dialog's answers in turn
//   confirm      the label the message dialog answers
//   failures     command name -> failure text, for any command listed here
// The emulator status and the backups are the rig's own (`config.ppsspp`, `config.backups`).
// Each handler runs inside the page, so it uses only its arguments.

export const flowNative = {
  check_for_update: (_a, n) => {
    const fail = (n.data.failures ?? {}).check_for_update;
    if (fail) throw fail;
    const r = n.data.release;
    const installed = n.state.patchVersion;
    return {
      latestVersion: r.version,
      latestLabel: r.label,
      installedVersion: installed,
      updateAvailable: installed === null || installed !== r.label,
      patchedIsoMd5: r.md5,
      installerAvailable: r.launcher != null,
      launcherUpdateAvailable: r.launcher != null && r.launcher !== n.version,
      launcherLatestVersion: r.launcher ?? null,
      launcherCurrentVersion: n.version,
      saveResetPending: !!r.requireSaveReset && n.state.saveResetFor !== r.version,
      saveResetRequired: !!r.requireSaveReset,
      patchNotes: r.notes ?? [],
      patchNotesUrl: r.notesUrl ?? null,
    };
  },
  record_save_reset_if_current: (_a, n) => {
    const r = n.data.release;
    if (n.state.patchVersion === null || n.state.patchVersion !== r.label) return false;
    n.state = { ...n.state, saveResetFor: r.version };
    return true;
  },
  record_save_reset: (a, n) => {
    const fail = (n.data.failures ?? {}).record_save_reset;
    if (fail) throw fail;
    n.state = { ...n.state, saveResetFor: a.version };
    return null;
  },

  scan_for_isos: (_a, n) => n.data.scan ?? [],
  verify_iso: (a, n) => {
    const check = (n.data.images ?? {})[a.path];
    if (!check) throw `${a.path} is not a file`;
    return check;
  },
  download_patch_package: (_a, n) => {
    const fail = (n.data.failures ?? {}).download_patch_package;
    if (fail) throw fail;
    return n.data.package;
  },
  read_patch: (a, n) => {
    const info = (n.data.patches ?? {})[a.path];
    if (!info) throw "This file is not a PPF patch.";
    return info;
  },
  suggest_output_path: (a) => `/home/player/Documents/Quorvale/${a.label}.iso`,
  patch_game: (a, n) => {
    const fail = (n.data.failures ?? {}).patch_game;
    if (fail) throw fail;
    return {
      outputPath: a.outPath,
      recordsApplied: 1234,
      bytesWritten: 2672000,
      discId: "ULUS-10297",
      sourceUntouched: true,
    };
  },

  check_savedata: (_a, n) => {
    if (n.data.savedata === "fail") throw "check failed";
    return n.data.savedata ?? "notInstalled";
  },
  find_savedata_dir: (a, n) => (n.data.savedataDirs ?? {})[a.root] ?? null,
  install_savedata: (_a, n) => {
    const fail = (n.data.failures ?? {}).install_savedata;
    if (fail) throw fail;
    return "/home/player/Documents/PPSSPP/PSP/SAVEDATA/ULUS10297FFT0000";
  },
  restore_save_backup: (_a, n) => {
    const fail = (n.data.failures ?? {}).restore_save_backup;
    if (fail) throw fail;
    const taken = { path: "/data/savedata-backups/savedata-1800000000", takenAt: 1800000000 };
    n.backups = [taken, ...n.backups];
    return "/home/player/Documents/PPSSPP/PSP/SAVEDATA/ULUS10297FFT0000";
  },

  configure_ppsspp: (_a, n) => n.data.drift ?? [],
  ensure_ppsspp: (_a, n) =>
    n.ppsspp.installed
      ? { alreadyInstalled: true, executable: n.ppsspp.executable, installerLaunched: null }
      : {
          alreadyInstalled: false,
          executable: null,
          installerLaunched: "/data/downloads/PPSSPPSetup.exe",
        },

  download_launcher_update: (_a, n) => {
    const fail = (n.data.failures ?? {}).download_launcher_update;
    if (fail) throw fail;
    return `/data/downloads/setup_${n.data.release.launcher}.exe`;
  },
  apply_launcher_update: (_a, n) => {
    const fail = (n.data.failures ?? {}).apply_launcher_update;
    if (fail) throw fail;
    n.exited = true;
    return null;
  },

  "plugin:dialog|open": (_a, n) => (n.data.picks ?? []).shift() ?? null,
  "plugin:dialog|message": (_a, n) => n.data.confirm ?? "Cancel",
  "plugin:opener|open_url": () => null,
};

export const cleanIso = {
  path: "/home/player/Documents/fft.iso",
  fileName: "fft.iso",
  folder: "/home/player/Documents",
  size: 418873344,
  status: "clean",
  message: "This is the original, unmodified game.",
  md5: null,
  discId: "ULUS-10297",
};

export const modifiedIso = {
  ...cleanIso,
  path: "/home/player/Downloads/fft-old.iso",
  fileName: "fft-old.iso",
  folder: "/home/player/Downloads",
  status: "modified",
  message: "This looks like the right game, but the file has already been modified.",
  md5: "ffffffffffffffffffffffffffffffff",
};

export const publishedPackage = {
  version: "2.1",
  label: "2.1 Beta",
  ppfPath: "/data/packages/v2.1/Quorvale.ppf",
  savedataDir: "/data/packages/v2.1/SAVEDATA",
  packageDir: "/data/packages/v2.1",
  patchedIsoMd5: "00112233445566778899aabbccddeeff",
};

/** A world where the player has nothing set up yet and patch 2.1 Beta is published. */
export function world(over = {}) {
  return {
    release: {
      version: "2.1",
      label: "2.1 Beta",
      md5: publishedPackage.patchedIsoMd5,
      launcher: null,
    },
    package: publishedPackage,
    patches: {
      [publishedPackage.ppfPath]: {
        format: "PPF 3.0",
        description: "Quorvale 2.1",
        records: 1234,
        bytesPatched: 2672000,
      },
      "/home/player/mine.ppf": {
        format: "PPF 2.0",
        description: "My own patch",
        records: 7,
        bytesPatched: 1024,
      },
    },
    images: { [cleanIso.path]: cleanIso, [modifiedIso.path]: modifiedIso },
    scan: [cleanIso, modifiedIso],
    ...over,
  };
}
