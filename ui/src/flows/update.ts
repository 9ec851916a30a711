// The patch update: re-patch from the clean copy on file by handing over to the install flow.
// (The launcher's own update is a page operation, `updateLauncher`.)
import type { PageOps } from "../app/page";
import { checkForUpdate, verifyIso } from "../shell/commands";
import { confirmWarning } from "../app/dialogs";

export const updatePausedNotice =
  "Update paused. Your teams are untouched — come back when you've noted them down.";

/** Only "Proceed" goes ahead with a patch that resets the save data. */
export const confirmSaveReset = () =>
  confirmWarning(
    "This patch resets your save data",
    [
      "The latest patch requires a forced reset of your save data due to changes.",
      "Take note of any teams ahead of time before continuing.",
      "Proceed with resetting and updating the Quorvale save data?",
    ],
    { okLabel: "Proceed", cancelLabel: "Pause updating" },
  );

/**
 * "Check for updates": asks the release server now. The throttle's clock and the launcher
 * offer are the automatic check's and stay as they are.
 */
export async function checkNow(ops: PageOps): Promise<void> {
  ops.setError(null);
  await ops.runFlow("Checking with Quorvale…", async () => {
    ops.update({ update: await checkForUpdate() });
  });
}

export async function startPatchUpdate(ops: PageOps): Promise<void> {
  if (ops.state().update?.saveResetPending && !(await confirmSaveReset())) {
    ops.setNotice(updatePausedNotice);
    return;
  }
  // Going ahead makes an earlier "Update paused" untrue.
  ops.setNotice(null);
  const cleanIso = ops.state().settings?.cleanIso;
  if (cleanIso == null) return; // the button is shown only with a clean copy on file
  // No busy text: the window waits while the native side reads the image.
  let check;
  try {
    check = await verifyIso(cleanIso);
  } catch (e) {
    ops.fail(e);
    return;
  }
  const fresh = {
    chosenImage: check,
    patchSummary: null,
    patchFile: null,
    downloadedPackage: null,
  };
  if (check.status === "clean") {
    ops.update({ ...fresh, screen: "install", installStep: "patch" });
  } else {
    // The list source stays as it was, so the step shows its two choices unless a search or a
    // pick ran earlier in the run.
    ops.update({ ...fresh, screen: "install", installStep: "game", candidates: [check] });
    ops.setError(check.message);
  }
}

export const toggleNotes = (ops: PageOps) => ops.update((s) => ({ notesOpen: !s.notesOpen }));
