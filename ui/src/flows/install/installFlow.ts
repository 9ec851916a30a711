// The install screen's flow: find the clean image, get and apply the patch (installing the
// package's save data on the way), then set up the emulator. Its state lives here, outside
// the screen, so it survives the busy block and a return to the menu within one run.
import { failureText } from "../../shell/bridge";
import type {
  IsoCheck,
  PackageInfo,
  PatchInfo,
  PatchResult,
} from "../../shell/flowTypes";
import type { LauncherState } from "../../shell/types";
import {
  checkSavedata,
  configurePpsspp,
  downloadPatchPackage,
  ensurePpsspp,
  findSavedataDir,
  installSavedata,
  patchGame,
  readPatch,
  recordSaveReset,
  scanForIsos,
  suggestOutputPath,
  verifyIso,
} from "../../shell/flowCommands";
import { confirmWarning, pickFile, pickFolder } from "../dialogs";
import { withBusy, type FlowHost } from "../host";
import { createStore, type Store } from "../store";
import { patchedImageLabel, settingsNotApplied, withPicked, type ListSource } from "./installText";

/** The emulator's web site, as the download's busy text names it. */
export const emulatorSite = "ppsspp.org";

export type InstallStep = "game" | "patch" | "emulator";

export interface InstallState {
  step: InstallStep;
  /** Images found by the search or picked by hand, in the order shown. */
  candidates: IsoCheck[];
  /** How the list was last filled; the list is shown only once it is set. */
  listSource: ListSource | null;
  /** The clean image to patch. */
  chosen: IsoCheck | null;
  patchFile: string | null;
  patchSummary: PatchInfo | null;
  /** Set when the patch file came from the published package. */
  downloaded: PackageInfo | null;
  patchResult: PatchResult | null;
}

export const initialInstallState: InstallState = {
  step: "game",
  candidates: [],
  listSource: null,
  chosen: null,
  patchFile: null,
  patchSummary: null,
  downloaded: null,
  patchResult: null,
};

export const noSavedataInFolder =
  "Couldn't find a SAVEDATA folder in there. Pick the folder you extracted the patch package into.";

export interface InstallFlow {
  store: Store<InstallState>;
  startInstall(): void;
  searchImages(): Promise<void>;
  pickImage(): Promise<void>;
  chooseImage(candidate: IsoCheck): void;
  /** "Back" on the step "patch": the candidate list as it was. */
  backToGame(): void;
  fetchLatestPatch(): Promise<void>;
  pickPatchFile(): Promise<void>;
  runPatch(): Promise<void>;
  getPpsspp(): Promise<void>;
  applyOnlineSettings(): Promise<void>;
  installSaveDataFromFolder(): Promise<void>;
  /** Opens the screen on the clean copy on file, re-checked by the update screen. */
  openForUpdate(check: IsoCheck): void;
}

/** Whether the player's save data may be replaced from `folder`. */
export async function confirmSavedataReplace(folder: string): Promise<boolean> {
  let state;
  try {
    state = await checkSavedata(folder);
  } catch {
    return true; // nothing known to lose
  }
  if (state !== "hasLocalChanges") return true;
  return confirmWarning("This will delete your teams", [
    "Your existing Quorvale save data has been changed since it was installed — those are your teams.",
    "Installing will replace them with the Quorvale defaults. This cannot be undone.",
    "Replace your save data?",
  ]);
}

export function createInstallFlow(host: FlowHost): InstallFlow {
  const store = createStore<InstallState>(initialInstallState);

  const chooseImage = (candidate: IsoCheck) => {
    if (candidate.status !== "clean") return;
    store.update({ chosen: candidate, step: "patch" });
  };

  return {
    store,
    chooseImage,

    startInstall() {
      host.openInstallScreen();
      host.clearLines();
      // The patch stays, so a patch fetched earlier in the run is offered again.
      store.update({ step: "game", chosen: null, patchResult: null, candidates: [], listSource: null });
    },

    async searchImages() {
      store.update({ listSource: "search" });
      host.setError(null);
      await withBusy(host, "Looking through your Documents, Downloads and Desktop…", async () => {
        store.update({ candidates: await scanForIsos() });
      });
    },

    async pickImage() {
      let path;
      try {
        path = await pickFile("Disc image", "iso");
      } catch (e) {
        host.setError(failureText(e));
        return;
      }
      if (path === null) return;
      host.setError(null);
      store.update({ listSource: "pick" });
      await withBusy(host, "Checking the file you picked…", async () => {
        const check = await verifyIso(path);
        store.update({ candidates: withPicked(check, store.get().candidates) });
        chooseImage(check);
      });
    },

    backToGame() {
      store.update({ step: "game" });
    },

    async fetchLatestPatch() {
      host.setError(null);
      await withBusy(host, "Downloading the latest Quorvale - PvP Patch…", async () => {
        try {
          const pkg = await downloadPatchPackage();
          store.update({ downloaded: pkg, patchFile: pkg.ppfPath });
          store.update({ patchSummary: await readPatch(pkg.ppfPath) });
        } catch (e) {
          store.update({ downloaded: null, patchFile: null, patchSummary: null });
          throw e;
        }
      });
    },

    async pickPatchFile() {
      try {
        const path = await pickFile("Patch file", "ppf");
        if (path === null) return;
        host.setError(null);
        try {
          const info = await readPatch(path);
          // A hand-picked patch has no published digest and brings no save data.
          store.update({ patchSummary: info, patchFile: path, downloaded: null });
        } catch (e) {
          store.update({ patchSummary: null, patchFile: null });
          throw e;
        }
      } catch (e) {
        host.setError(failureText(e));
      }
    },

    async runPatch() {
      const { chosen, patchFile, downloaded, patchSummary } = store.get();
      if (!chosen || !patchFile) return;
      host.setError(null);
      await withBusy(host, "Patching your game with the latest Quorvale - PvP Patch…", async () => {
        const outPath = await suggestOutputPath(patchedImageLabel);
        const result = await patchGame({
          isoPath: chosen.path,
          ppfPath: patchFile,
          outPath,
          expectedMd5: downloaded ? downloaded.patchedIsoMd5 : null,
        });
        store.update({ patchResult: result });

        const status = host.updateStatus();
        const resetPending = status?.saveResetPending ?? false;
        let resetRecordedFor: string | null = null;
        if (downloaded?.savedataDir) {
          if (resetPending || (await confirmSavedataReplace(downloaded.savedataDir))) {
            host.setBusy("Installing Quorvale save data…");
            try {
              await installSavedata(downloaded.savedataDir);
              if (resetPending && status) {
                await recordSaveReset(status.latestVersion);
                resetRecordedFor = status.latestVersion;
                host.clearSaveResetPending();
              }
            } catch (e) {
              // The image is patched: keep going so it is stored and the step moves on.
              host.setError(`Game patched, but save data didn't install: ${failureText(e)}`);
            }
          } else {
            host.setNotice("Your game is patched. Save data was left alone, as you asked.");
          }
        }

        const change: Partial<LauncherState> = {
          cleanIso: chosen.path,
          patchedIso: result.outputPath,
          patchVersion: downloaded ? downloaded.label : (patchSummary?.description ?? null),
        };
        if (downloaded) change.packageDir = downloaded.packageDir;
        if (resetRecordedFor !== null) change.saveResetFor = resetRecordedFor;
        await host.writeSettings(change);

        await host.refreshState();
        // Forced, so the lobby's patch gate sees the new patch at once. Not awaited: the
        // release server has no deadline, and the step does not depend on its answer.
        void host.throttledUpdateCheck(true);
        store.update({ step: "emulator" });
      });
    },

    async getPpsspp() {
      host.clearLines();
      await withBusy(host, `Downloading PPSSPP from ${emulatorSite}…`, async () => {
        const install = await ensurePpsspp();
        host.setNotice(
          install.alreadyInstalled
            ? "PPSSPP is already installed — nothing to download."
            : "PPSSPP installer opened. Finish it, run PPSSPP once, then come back here.",
        );
        await host.refreshState();
      });
    },

    async applyOnlineSettings() {
      const name = host.nameField(); // sent and stored as typed
      if (name.trim() === "") return;
      host.clearLines();
      await withBusy(host, "Configuring PPSSPP for online play…", async () => {
        const notApplied = await configurePpsspp(name);
        if (notApplied.length > 0) {
          host.setError(settingsNotApplied(notApplied));
          return;
        }
        await host.writeSettings({ nickname: name });
        await host.refreshState();
        host.setNotice("PPSSPP is configured for online play.");
      });
    },

    async installSaveDataFromFolder() {
      host.clearLines();
      await withBusy(host, "Installing Quorvale save data…", async () => {
        const folder = await pickFolder();
        if (folder === null) return;
        const found = await findSavedataDir(folder);
        if (found === null) {
          host.setError(noSavedataInFolder);
          return;
        }
        if (!(await confirmSavedataReplace(found))) {
          host.setNotice("Left your save data alone.");
          return;
        }
        await installSavedata(found);
        await host.writeSettings({ packageDir: folder });
        await host.recordResetIfCurrent();
        await host.refreshState();
        host.setNotice("Quorvale save data installed.");
      });
    },

    openForUpdate(check) {
      store.update({ chosen: check, patchSummary: null, patchFile: null, downloaded: null });
      host.openInstallScreen();
      if (check.status === "clean") {
        store.update({ step: "patch" });
      } else {
        // The list source stays as it was, so the step shows its two choices unless a search
        // or pick ran earlier in the run.
        store.update({ step: "game", candidates: [check] });
        host.setError(check.message);
      }
    },
  };
}
