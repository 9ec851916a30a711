// @vitest-environment jsdom
// The page tests' shared fake native side against the replies the page declares
// (tests/contract/declared.mjs reads them from src/shell/commands.ts and types.ts), as the real
// replies are held to them by tests/contract/replies_test.py: the fixtures' records, and the
// reply of every command the shared fakes answer. A fake that drifts from the native side's
// records would let the page's tests pass against replies the program never gives.
import { afterEach, expect, it } from "vitest";
import { declaredReplies, mismatches } from "../contract/declared.mjs";
import {
  cleanIso,
  flowNative,
  modifiedIso,
  publishedPackage,
  world,
} from "../browser/flow-native.mjs";
import { installFakeNative } from "../fakeNative.mjs";
import { lostPpsspp, patchedState, readyPpsspp, updateInfo } from "../fixtures.mjs";

afterEach(() => {
  delete window.__QV__;
});

const declared = declaredReplies();

const departures = (name: string, value: unknown): string[] => {
  const shape = declared.get(name);
  return shape ? mismatches(value, shape, name) : [`${name}: not declared`];
};

it("the fixtures' records are the records the page declares", () => {
  const records: [string, unknown][] = [
    ["ppsspp_status", lostPpsspp],
    ["ppsspp_status", readyPpsspp],
    ["check_for_update", updateInfo()],
    ["verify_iso", cleanIso],
    ["verify_iso", modifiedIso],
    ["download_patch_package", publishedPackage],
    ...Object.values(world().patches).map((p): [string, unknown] => ["read_patch", p]),
  ];
  expect(records.flatMap(([name, value]) => departures(name, value))).toEqual([]);
});

it("every reply of the shared fakes is of its declared shape", async () => {
  const backup = { path: "/data/savedata-backups/savedata-1700000000", takenAt: 1700000000 };
  const native = installFakeNative(flowNative, {
    state: patchedState,
    ppsspp: readyPpsspp,
    backups: [backup],
    game: { running: true, inSession: false },
    data: world({
      release: { version: "2.1", label: "2.1 Beta", md5: "0".repeat(32), launcher: "0.14" },
      savedataDirs: { [publishedPackage.packageDir]: publishedPackage.savedataDir },
      savedata: "matchesPackage",
    }),
  });
  const args: Record<string, Record<string, unknown>> = {
    set_state: { next: { ...patchedState } },
    verify_iso: { path: cleanIso.path },
    read_patch: { path: publishedPackage.ppfPath },
    suggest_output_path: { label: "2.1 Beta" },
    patch_game: {
      isoPath: cleanIso.path,
      ppfPath: publishedPackage.ppfPath,
      outPath: "/home/player/Documents/Quorvale/2.1 Beta.iso",
      expectedMd5: null,
    },
    configure_ppsspp: { nickname: "Ramza" },
    check_savedata: { sourceSavedata: publishedPackage.savedataDir },
    install_savedata: { sourceSavedata: publishedPackage.savedataDir },
    find_savedata_dir: { root: publishedPackage.packageDir },
    restore_save_backup: { path: backup.path },
    record_save_reset: { version: "2.1" },
    apply_launcher_update: { installer: "/data/downloads/setup_0.14.exe" },
  };
  const answered: string[] = [];
  const faults: string[] = [];
  for (const name of declared.keys()) {
    if (!(name in native.handlers)) continue;
    answered.push(name);
    faults.push(...departures(name, await window.__QV__!.invoke(name, args[name] ?? {})));
  }
  expect(faults).toEqual([]);
  // The commands the shared fakes answer; one that stops answering leaves this list.
  expect(answered).toEqual([
    "get_state",
    "set_state",
    "verify_iso",
    "scan_for_isos",
    "read_patch",
    "patch_game",
    "suggest_output_path",
    "ppsspp_status",
    "configure_ppsspp",
    "game_state",
    "check_savedata",
    "install_savedata",
    "find_savedata_dir",
    "list_save_backups",
    "restore_save_backup",
    "record_save_reset",
    "record_save_reset_if_current",
    "check_for_update",
    "download_patch_package",
    "ensure_ppsspp",
    "download_launcher_update",
    "apply_launcher_update",
  ]);
});
