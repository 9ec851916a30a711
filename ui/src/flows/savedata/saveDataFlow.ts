// The save-data screen's flows: put an earlier save back, or reinstall the package's save data.
import { findSavedataDir, installSavedata, restoreSaveBackup } from "../../shell/flowCommands";
import type { SaveBackup } from "../../shell/flowTypes";
import { pickFolder } from "../dialogs";
import { withBusy, type FlowHost } from "../host";

export const noSavedataInPackage = "Couldn't find a SAVEDATA folder in the patch package.";

/** A backup's local date and time, or "Earlier save" when its folder name gave none. */
export function backupTime(backup: SaveBackup): string {
  return backup.takenAt === 0 ? "Earlier save" : new Date(backup.takenAt * 1000).toLocaleString();
}

export interface SaveDataFlow {
  restoreBackup(backup: SaveBackup): Promise<void>;
  resetToDefaults(): Promise<void>;
}

export function createSaveDataFlow(host: FlowHost): SaveDataFlow {
  return {
    async restoreBackup(backup) {
      host.clearLines();
      await withBusy(host, "Restoring save data…", async () => {
        // The native side backs up the current save first.
        await restoreSaveBackup(backup.path);
        await host.refreshState();
        host.setNotice("Save data restored. Your current one was backed up first.");
      });
    },

    async resetToDefaults() {
      host.clearLines();
      await withBusy(host, "Restoring default save data…", async () => {
        const folder = host.settings()?.packageDir ?? (await pickFolder());
        if (folder === null) return;
        const found = await findSavedataDir(folder);
        if (found === null) {
          host.setError(noSavedataInPackage);
          return;
        }
        await installSavedata(found);
        await host.writeSettings({ packageDir: folder });
        await host.recordResetIfCurrent();
        await host.refreshState();
        host.setNotice(
          "Save data reset complete. It's highly advised to use Slots 1–3 as templates and only save to Slots 4, 5 and up.",
        );
      });
    },
  };
}
