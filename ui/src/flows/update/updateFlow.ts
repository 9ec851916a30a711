// The update flows: the patch update re-patches from the clean copy on file through the
// install flow; the launcher update fetches the launcher's installer and hands over to it.
import { failureText } from "../../shell/bridge";
import {
  applyLauncherUpdate,
  checkForUpdate,
  downloadLauncherUpdate,
  verifyIso,
} from "../../shell/flowCommands";
import { confirmWarning } from "../dialogs";
import { withBusy, type FlowHost } from "../host";
import type { InstallFlow } from "../install/installFlow";
import { createStore, type Store } from "../store";

/** Between the installer's download and the request to run it. */
export const launcherHandOverMs = 400;

export const updatePausedNotice =
  "Update paused. Your teams are untouched — come back when you've noted them down.";

export interface UpdateScreenState {
  /** The notes fold-out; it keeps its position for the rest of the run. */
  notesOpen: boolean;
}

export interface UpdateFlow {
  store: Store<UpdateScreenState>;
  toggleNotes(): void;
  /** "Check for updates": asks the release server now, whatever the throttle says. */
  checkNow(): Promise<void>;
  startPatchUpdate(): Promise<void>;
  updateLauncher(): Promise<void>;
}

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

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createUpdateFlow(host: FlowHost, install: InstallFlow): UpdateFlow {
  const store = createStore<UpdateScreenState>({ notesOpen: false });
  return {
    store,

    toggleNotes() {
      store.update({ notesOpen: !store.get().notesOpen });
    },

    async checkNow() {
      host.setError(null);
      await withBusy(host, "Checking with Quorvale…", async () => {
        host.setUpdateStatus(await checkForUpdate());
      });
    },

    async startPatchUpdate() {
      if (host.updateStatus()?.saveResetPending && !(await confirmSaveReset())) {
        host.setNotice(updatePausedNotice);
        return;
      }
      const cleanIso = host.settings()?.cleanIso;
      if (cleanIso == null) return; // the button is shown only with a clean copy on file
      // No busy text: the window waits while the image is read.
      let check;
      try {
        check = await verifyIso(cleanIso);
      } catch (e) {
        host.setError(failureText(e));
        return;
      }
      install.openForUpdate(check);
    },

    async updateLauncher() {
      host.setBusy("Downloading the update…");
      host.setError(null);
      try {
        const installer = await downloadLauncherUpdate();
        host.setBusy("Installing. The launcher will close and reopen by itself.");
        await pause(launcherHandOverMs);
        await applyLauncherUpdate(installer);
        // The program is ending; the busy text stays until it has.
      } catch (e) {
        host.setError(failureText(e));
        host.setBusy(null);
      }
    },
  };
}
