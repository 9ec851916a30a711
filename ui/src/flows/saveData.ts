// The save-data screen's flows: put an earlier save back, or reinstall the package's save data.
import type { PageOps } from "../app/page";
import { findSavedataDir, installSavedata, restoreSaveBackup } from "../shell/commands";
import type { LauncherState, SaveBackup } from "../shell/types";
import { pickFolder } from "../app/dialogs";

export const noSavedataInPackage = "Couldn't find a SAVEDATA folder in the patch package.";

/** A backup's local date and time, or "Earlier save" when its folder name gave none. */
export function backupTime(backup: SaveBackup): string {
  return backup.takenAt === 0 ? "Earlier save" : new Date(backup.takenAt * 1000).toLocaleString();
}

/**
 * Installs the SAVEDATA folder `found` of the package folder `folder`, stores `folder` on top of
 * `base`, clears a pending reset this install satisfies, and reloads the page's copy.
 */
export async function installPackageSavedata(
  ops: PageOps,
  found: string,
  folder: string,
  base: LauncherState | null,
): Promise<void> {
  await installSavedata(found);
  await ops.saveSettings({ packageDir: folder }, base);
  await ops.recordResetIfCurrent();
  await ops.refreshState();
}

export async function restoreBackup(ops: PageOps, backup: SaveBackup): Promise<void> {
  ops.clearLines();
  await ops.runFlow("Restoring save data…", async () => {
    // The native side backs up the current save first.
    await restoreSaveBackup(backup.path);
    await ops.refreshState();
    ops.setNotice("Save data restored. Your current one was backed up first.");
  });
}

/** Reinstalls the save data of the unpacked package; the screen's warning is the question. */
export async function resetToDefaults(ops: PageOps): Promise<void> {
  const base = ops.state().settings;
  ops.clearLines();
  await ops.runFlow("Restoring default save data…", async () => {
    const folder = base?.packageDir ?? (await pickFolder());
    if (folder === null) return;
    const found = await findSavedataDir(folder);
    if (found === null) {
      ops.setError(noSavedataInPackage);
      return;
    }
    await installPackageSavedata(ops, found, folder, base);
    ops.setNotice(
      "Save data reset complete. It's highly advised to use Slots 1–3 as templates and only save to Slots 4, 5 and up.",
    );
  });
}
