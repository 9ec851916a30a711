// The install flow: find the clean image, get and apply the patch (installing the package's save
// data on the way), then set up the emulator. Its state is part of the page's state (the
// candidates, the chosen image, the patch and its result), so it outlives the busy block and a
// return to the menu within one run.
import type { PageOps } from "../app/page";
import { failureText } from "../shell/bridge";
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
} from "../shell/commands";
import type { IsoCheck, LauncherState } from "../shell/types";
import { emulatorSiteDomain } from "../config";
import { confirmWarning, pickFile, pickFolder } from "../app/dialogs";
import { settingsNotApplied } from "../app/statusRows";
import { patchedImageLabel, withPicked } from "./installText";
import { installPackageSavedata } from "./saveData";

export const noSavedataInFolder =
  "Couldn't find a SAVEDATA folder in there. Pick the folder you extracted the patch package into.";

/** Whether the player's save data may be replaced from `folder`. */
export async function confirmSavedataReplace(folder: string): Promise<boolean> {
  let comparison;
  try {
    comparison = await checkSavedata(folder);
  } catch {
    return true; // nothing known to lose
  }
  if (comparison !== "hasLocalChanges") return true;
  return confirmWarning("This will delete your teams", [
    "Your existing Quorvale save data has been changed since it was installed — those are your teams.",
    "Installing will replace them with the Quorvale defaults. This cannot be undone.",
    "Replace your save data?",
  ]);
}

/** Takes a clean candidate as the image to patch and moves on to the step "patch". */
export function chooseImage(ops: PageOps, candidate: IsoCheck): void {
  if (candidate.status !== "clean") return;
  ops.update({ chosenImage: candidate, installStep: "patch" });
}

export async function searchImages(ops: PageOps): Promise<void> {
  ops.update({ listSource: "search", error: null });
  await ops.runFlow("Looking through your Documents, Downloads and Desktop…", async () => {
    ops.update({ candidates: await scanForIsos() });
  });
}

export async function pickImage(ops: PageOps): Promise<void> {
  let path;
  try {
    const { chosenImage, settings } = ops.state();
    path = await pickFile("Disc image", "iso", {
      current: chosenImage?.path ?? settings?.cleanIso,
    });
  } catch (e) {
    ops.fail(e);
    return;
  }
  if (path === null) return;
  ops.update({ listSource: "pick", error: null });
  await ops.runFlow("Checking the file you picked…", async () => {
    const check = await verifyIso(path);
    ops.update((s) => ({ candidates: withPicked(check, s.candidates) }));
    chooseImage(ops, check);
  });
}

export async function fetchLatestPatch(ops: PageOps): Promise<void> {
  ops.setError(null);
  await ops.runFlow("Downloading the latest Quorvale - PvP Patch…", async () => {
    try {
      const pkg = await downloadPatchPackage();
      ops.update({ downloadedPackage: pkg, patchFile: pkg.ppfPath });
      ops.update({ patchSummary: await readPatch(pkg.ppfPath) });
    } catch (e) {
      ops.update({ downloadedPackage: null, patchFile: null, patchSummary: null });
      throw e;
    }
  });
}

export async function pickPatchFile(ops: PageOps): Promise<void> {
  try {
    const path = await pickFile("Patch file", "ppf", { current: ops.state().patchFile });
    if (path === null) return;
    ops.setError(null);
    try {
      const patchSummary = await readPatch(path);
      // A hand-picked patch has no published digest and brings no save data.
      ops.update({ patchSummary, patchFile: path, downloadedPackage: null });
    } catch (e) {
      ops.update({ patchSummary: null, patchFile: null });
      throw e;
    }
  } catch (e) {
    ops.fail(e);
  }
}

export async function runPatch(ops: PageOps): Promise<void> {
  const begun = ops.state();
  const { chosenImage: image, patchFile, downloadedPackage: pkg, patchSummary } = begun;
  if (!image || !patchFile) return;
  ops.setError(null);
  await ops.runFlow("Patching your game with the latest Quorvale - PvP Patch…", async () => {
    const outPath = await suggestOutputPath(patchedImageLabel);
    const result = await patchGame({
      isoPath: image.path,
      ppfPath: patchFile,
      outPath,
      expectedMd5: pkg ? pkg.patchedIsoMd5 : null,
    });
    ops.update({ patchResult: result });

    const status = ops.state().update;
    const resetPending = status?.saveResetPending ?? false;
    let resetRecordedFor: string | null = null;
    if (pkg?.savedataDir) {
      if (resetPending || (await confirmSavedataReplace(pkg.savedataDir))) {
        ops.setBusy("Installing Quorvale save data…");
        try {
          await installSavedata(pkg.savedataDir);
          if (resetPending && status) {
            await recordSaveReset(status.latestVersion);
            resetRecordedFor = status.latestVersion;
            ops.update((s) =>
              s.update ? { update: { ...s.update, saveResetPending: false } } : {},
            );
          }
        } catch (e) {
          // The image is patched: go on, so it is stored and the step moves on.
          ops.setError(`Game patched, but save data didn't install: ${failureText(e)}`);
        }
      } else {
        ops.setNotice("Your game is patched. Save data was left alone, as you asked.");
      }
    }

    const change: Partial<LauncherState> = {
      cleanIso: image.path,
      patchedIso: result.outputPath,
      patchVersion: pkg ? pkg.label : (patchSummary?.description ?? null),
    };
    if (pkg) change.packageDir = pkg.packageDir;
    if (resetRecordedFor !== null) change.saveResetFor = resetRecordedFor;
    await ops.saveSettings(change, begun.settings);

    await ops.refreshState();
    // Forced, so the lobby's patch gate sees the new patch at once.
    await ops.throttledUpdateCheck(true);
    ops.update({ installStep: "emulator" });
  });
}

export async function getPpsspp(ops: PageOps): Promise<void> {
  ops.clearLines();
  await ops.runFlow(`Downloading PPSSPP from ${emulatorSiteDomain}…`, async () => {
    const install = await ensurePpsspp();
    ops.setNotice(
      install.alreadyInstalled
        ? "PPSSPP is already installed — nothing to download."
        : "PPSSPP installer opened. Finish it, run PPSSPP once, then come back here.",
    );
    await ops.refreshState();
  });
}

export async function applyOnlineSettings(ops: PageOps): Promise<void> {
  const { nameField: name, settings: base } = ops.state(); // the name is sent and stored as typed
  if (name.trim() === "") return;
  ops.clearLines();
  await ops.runFlow("Configuring PPSSPP for online play…", async () => {
    const notApplied = await configurePpsspp(name);
    if (notApplied.length > 0) {
      ops.setError(settingsNotApplied(notApplied));
      return;
    }
    await ops.saveSettings({ nickname: name }, base);
    await ops.refreshState();
    ops.setNotice("PPSSPP is configured for online play.");
  });
}

export async function installSaveDataFromFolder(ops: PageOps): Promise<void> {
  const base = ops.state().settings;
  ops.clearLines();
  await ops.runFlow("Installing Quorvale save data…", async () => {
    const folder = await pickFolder(base?.packageDir);
    if (folder === null) return;
    const found = await findSavedataDir(folder);
    if (found === null) {
      ops.setError(noSavedataInFolder);
      return;
    }
    if (!(await confirmSavedataReplace(found))) {
      ops.setNotice("Left your save data alone.");
      return;
    }
    await installPackageSavedata(ops, found, folder, base);
    ops.setNotice("Quorvale save data installed.");
  });
}
