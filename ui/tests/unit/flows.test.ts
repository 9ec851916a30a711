// @vitest-environment jsdom
// The flows' order of steps and their failure paths, on a real page state against a scripted
// native side.
import { afterEach, describe, expect, it } from "vitest";
import { createPage } from "../../src/app/page";
import type { AppState } from "../../src/app/state";
import { chooseImage, fetchLatestPatch, pickPatchFile, runPatch } from "../../src/flows/install";
import { resetToDefaults } from "../../src/flows/saveData";
import { startPatchUpdate } from "../../src/flows/update";
import {
  emptyLauncherState,
  type IsoCheck,
  type LauncherState,
  type PackageInfo,
} from "../../src/shell/types";
import { cleanIso, publishedPackage } from "../browser/flow-native.mjs";
import { failure, installFakeNative, type Handler } from "../fakeNative.mjs";
import { updateInfo } from "../fixtures.mjs";

afterEach(() => {
  delete window.__QV__;
});

// The browser tests' records of a clean image and the published package.
const clean = cleanIso as IsoCheck;
const pkg: PackageInfo = publishedPackage;
const patchInfo = { format: "PPF 3.0", description: "Quorvale 2.1", records: 3, bytesPatched: 9 };
const outputPath = "/home/p/Documents/Quorvale/FFT WotL - Quorvale.iso";

const fail =
  (text: string): Handler =>
  () =>
    failure(text);

const patchHandlers: Record<string, Handler> = {
  download_patch_package: () => pkg,
  read_patch: () => patchInfo,
  suggest_output_path: () => outputPath,
  patch_game: (a) => ({
    outputPath: a.outPath,
    recordsApplied: 3,
    bytesWritten: 9,
    discId: null,
    sourceUntouched: true,
  }),
  check_savedata: () => "notInstalled",
  install_savedata: () => "/ms/PSP/SAVEDATA/ULUS10297FFT0000",
  record_save_reset: () => null,
  check_for_update: () => updateInfo(),
};

/** A page over a native side holding `settings`, with the page's state started at `initial`. */
function setup(
  handlers: Record<string, Handler>,
  settings: Partial<LauncherState> = {},
  initial: Partial<AppState> = {},
) {
  const native = installFakeNative({ ...patchHandlers, ...handlers });
  native.state = { ...emptyLauncherState, ...settings };
  const page = createPage({ initial: { settings: native.state, ...initial } });
  const busy: (string | null)[] = [];
  let shown: string | null = null;
  page.store.subscribe(() => {
    const now = page.store.get().busy;
    if (now !== shown) busy.push(now);
    shown = now;
  });
  const names = () => native.calls.map((c) => c.name);
  return { native, ops: page.ops, busy, names };
}

/** On the step "patch" with the published package fetched. */
async function readyToPatch(handlers: Record<string, Handler>, initial: Partial<AppState> = {}) {
  const rig = setup(handlers, {}, { update: updateInfo(), ...initial });
  chooseImage(rig.ops, clean);
  await fetchLatestPatch(rig.ops);
  rig.native.calls.length = 0;
  rig.busy.length = 0;
  return rig;
}

describe("runPatch", () => {
  it.each([
    [
      "suggest_output_path",
      "Could not create /home/p/Documents/Quorvale: Permission denied (os error 13)",
    ],
    ["patch_game", `${outputPath} already exists.`],
  ])("stops on the step patch when %s fails, storing nothing", async (command, text) => {
    const { ops, names } = await readyToPatch({ [command]: fail(text) });
    await runPatch(ops);
    expect(ops.state()).toMatchObject({ error: text, busy: null, installStep: "patch" });
    expect(names()).not.toContain("set_state");
    expect(names()).not.toContain("install_savedata");
  });

  it("stops after a failed settings write, leaving the installed save data", async () => {
    const { ops, names } = await readyToPatch({
      set_state: fail("Could not save settings: disk full"),
    });
    await runPatch(ops);
    expect(ops.state()).toMatchObject({
      error: "Could not save settings: disk full",
      installStep: "patch",
    });
    expect(names()).toContain("install_savedata");
    expect(names().slice(names().indexOf("set_state"))).toEqual(["set_state"]);
  });

  it("keeps the reset pending and unrecorded when recording it failed", async () => {
    const { ops, native } = await readyToPatch(
      // The forced check that follows fails here (silently), so the status is the flow's own.
      {
        record_save_reset: fail("Could not save settings: disk full"),
        check_for_update: fail("Could not reach the release server"),
      },
      { update: updateInfo({ latestVersion: "2.1", saveResetPending: true }) },
    );
    await runPatch(ops);
    expect(ops.state().error).toBe(
      "Game patched, but save data didn't install: Could not save settings: disk full",
    );
    expect(ops.state().update?.saveResetPending).toBe(true);
    expect(native.state.saveResetFor).toBeNull();
    expect(ops.state().installStep).toBe("emulator");
  });

  it("shows the save-data busy text while installing, and none after", async () => {
    const { ops, busy } = await readyToPatch({});
    await runPatch(ops);
    expect(busy).toEqual([
      "Patching your game with the latest Quorvale - PvP Patch…",
      "Installing Quorvale save data…",
      null,
    ]);
  });

  it("writes the record the flow began with, not one a reload brought in meanwhile", async () => {
    const { ops, native } = await readyToPatch(
      {
        patch_game: (a) => {
          // Another launcher stores a name while this one patches; the page reloads on focus.
          native.state = { ...native.state, nickname: "Elsewhere" };
          void ops.refreshState();
          return {
            outputPath: a.outPath,
            recordsApplied: 3,
            bytesWritten: 9,
            discId: null,
            sourceUntouched: true,
          };
        },
      },
      { settings: { ...emptyLauncherState, nickname: "Ramza" } },
    );
    await runPatch(ops);
    expect(native.state).toMatchObject({ nickname: "Ramza", patchedIso: outputPath });
  });

  it("does nothing without a chosen image or a patch file", async () => {
    const { ops, names } = setup({});
    await runPatch(ops);
    chooseImage(ops, clean);
    await runPatch(ops);
    chooseImage(ops, { ...clean, path: "/m.iso", status: "modified" });
    expect(ops.state().chosenImage).toBe(clean);
    expect(names()).toEqual([]);
  });
});

describe("getting the patch", () => {
  it("drops the package when its patch cannot be read", async () => {
    const { ops } = setup({ read_patch: fail("This is not a PPF file.") });
    await fetchLatestPatch(ops);
    const s = ops.state();
    expect([s.downloadedPackage, s.patchFile, s.patchSummary]).toEqual([null, null, null]);
    expect(s.error).toBe("This is not a PPF file.");
  });

  it("a hand-picked patch replaces the package; a cancelled pick changes nothing; a bad one clears", async () => {
    const answers: (string | null)[] = ["/home/p/mine.ppf", null, "/home/p/broken.ppf"];
    const { ops, native } = setup({ "plugin:dialog|open": () => answers.shift() });
    await fetchLatestPatch(ops);
    await pickPatchFile(ops);
    expect(ops.state()).toMatchObject({
      patchFile: "/home/p/mine.ppf",
      downloadedPackage: null,
      patchSummary: patchInfo,
    });
    await pickPatchFile(ops);
    expect(ops.state().patchFile).toBe("/home/p/mine.ppf");
    // Each pick starts at the patch file chosen before it: the package's, then the own one.
    expect(native.calls.filter((c) => c.name === "plugin:dialog|open").map((c) => c.args)).toEqual(
      [pkg.ppfPath, "/home/p/mine.ppf"].map((defaultPath) => ({
        directory: false,
        filters: [{ name: "Patch file", extensions: ["ppf"] }],
        multiple: false,
        defaultPath,
      })),
    );

    native.handlers.read_patch = fail("unexpected end of the patch file");
    await pickPatchFile(ops);
    expect(ops.state()).toMatchObject({
      patchFile: null,
      patchSummary: null,
      error: "unexpected end of the patch file",
    });
  });
});

describe("the patch update", () => {
  it("pauses when the save reset is refused, calling nothing else", async () => {
    const { ops, names } = setup(
      { "plugin:dialog|message": () => "Pause updating" },
      { cleanIso: clean.path },
      { update: updateInfo({ saveResetPending: true }) },
    );
    await startPatchUpdate(ops);
    expect(ops.state().notice).toBe(
      "Update paused. Your teams are untouched — come back when you've noted them down.",
    );
    expect(names()).toEqual(["plugin:dialog|message"]);
  });

  it("going ahead after a pause drops the paused notice", async () => {
    const answers = ["Pause updating", "Proceed"];
    const { ops } = setup(
      { "plugin:dialog|message": () => answers.shift(), verify_iso: () => clean },
      { cleanIso: clean.path },
      { update: updateInfo({ saveResetPending: true }) },
    );
    await startPatchUpdate(ops);
    expect(ops.state().notice).toMatch(/^Update paused\./);
    await startPatchUpdate(ops);
    expect(ops.state()).toMatchObject({ screen: "install", installStep: "patch", notice: null });
  });

  it("a dialog closed some other way counts as refused", async () => {
    const { ops, names } = setup(
      { "plugin:dialog|message": fail("the dialog could not be shown") },
      { cleanIso: clean.path },
      { update: updateInfo({ saveResetPending: true }) },
    );
    await startPatchUpdate(ops);
    expect(names()).not.toContain("verify_iso");
  });

  it("keeps the screen when the clean copy cannot be checked", async () => {
    const { ops } = setup(
      { verify_iso: fail("/gone.iso is not a file") },
      { cleanIso: "/gone.iso" },
      { screen: "update" },
    );
    await startPatchUpdate(ops);
    expect(ops.state()).toMatchObject({ error: "/gone.iso is not a file", screen: "update" });
  });
});

describe("the save-data reset", () => {
  const resetHandlers = {
    "plugin:dialog|open": () => "/pkg",
    find_savedata_dir: () => "/pkg/SAVEDATA",
    record_save_reset_if_current: () => true,
  };

  it.each([
    ["a stored package folder", { packageDir: "/pkg" }, []],
    ["no stored folder", {}, ["plugin:dialog|open"]],
  ])("with %s installs, writes, records, then reloads", async (_case, settings, first) => {
    const { ops, names, native } = setup(resetHandlers, settings, {
      update: updateInfo({ saveResetPending: true }),
    });
    await resetToDefaults(ops);
    const main = names().filter(
      (n) => !["get_state", "ppsspp_status", "list_save_backups"].includes(n),
    );
    expect(main).toEqual([
      ...first,
      "find_savedata_dir",
      "install_savedata",
      "set_state",
      "record_save_reset_if_current",
    ]);
    expect(names().at(-1)).toMatch(/get_state|ppsspp_status|list_save_backups/);
    expect(native.state.packageDir).toBe("/pkg");
    expect(ops.state().update?.saveResetPending).toBe(false);
  });

  it("ends silently when the folder dialog is cancelled", async () => {
    const { ops, names } = setup({ ...resetHandlers, "plugin:dialog|open": () => null });
    await resetToDefaults(ops);
    expect(ops.state()).toMatchObject({ error: null, notice: null, busy: null });
    expect(names()).toEqual(["plugin:dialog|open"]);
  });
});
