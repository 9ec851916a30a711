// The flows' order of steps and their failure paths, against a fake native side and shell.
import { afterEach, describe, expect, it, vi } from "vitest";
import { createInstallFlow } from "../../../src/flows/install/installFlow";
import { createUpdateFlow } from "../../../src/flows/update/updateFlow";
import { createSaveDataFlow } from "../../../src/flows/savedata/saveDataFlow";
import type { IsoCheck, PackageInfo } from "../../../src/shell/flowTypes";
import { fail, rig, updateInfo, type Handler } from "./fakes";

afterEach(() => {
  delete window.__QV__;
  vi.useRealTimers();
});

const clean: IsoCheck = {
  path: "/home/p/Documents/fft.iso",
  fileName: "fft.iso",
  folder: "/home/p/Documents",
  size: 418873344,
  status: "clean",
  message: "This is a clean copy.",
  md5: null,
  discId: "ULUS-10297",
};
const pkg: PackageInfo = {
  version: "2.1",
  label: "2.1 Beta",
  ppfPath: "/data/packages/v2.1/q.ppf",
  savedataDir: "/data/packages/v2.1/SAVEDATA",
  packageDir: "/data/packages/v2.1",
  patchedIsoMd5: "00112233445566778899aabbccddeeff",
};
const patchInfo = { format: "PPF 3.0", description: "Quorvale 2.1", records: 3, bytesPatched: 9 };
const result = { outputPath: "/home/p/Documents/Quorvale/FFT WotL - Quorvale.iso", recordsApplied: 3, bytesWritten: 9, discId: "ULUS-10297", sourceUntouched: true };

const patchHandlers: Record<string, Handler> = {
  download_patch_package: () => pkg,
  read_patch: () => patchInfo,
  suggest_output_path: () => result.outputPath,
  patch_game: () => result,
  check_savedata: () => "notInstalled",
  install_savedata: () => "/ms/PSP/SAVEDATA/ULUS10297FFT0000",
  record_save_reset: () => null,
};

/** An install flow on the step "patch" with the published package fetched. */
async function readyToPatch(handlers: Record<string, Handler>, status = updateInfo()) {
  const r = rig({ ...patchHandlers, ...handlers }, { status });
  const flow = createInstallFlow(r.host);
  flow.chooseImage(clean);
  await flow.fetchLatestPatch();
  r.log.length = 0;
  return { r, flow };
}

describe("runPatch", () => {
  it.each([
    ["suggest_output_path", "Could not create /home/p/Documents/Quorvale: Permission denied (os error 13)"],
    ["patch_game", "/x.iso already exists."],
  ])("stops on the step patch when %s fails, storing nothing", async (command, text) => {
    const { r, flow } = await readyToPatch({ [command]: fail(text) });
    await flow.runPatch();
    expect(r.error).toBe(text);
    expect(r.busy).toBeNull();
    expect(flow.store.get().step).toBe("patch");
    expect(r.log.filter((l) => l.startsWith("write") || l === "refresh")).toEqual([]);
  });

  it("stops after a failed settings write, leaving the installed save data", async () => {
    const { r, flow } = await readyToPatch({ set_state: fail("Could not save settings: disk full") });
    await flow.runPatch();
    expect(r.error).toBe("Could not save settings: disk full");
    expect(flow.store.get().step).toBe("patch");
    expect(r.log.some((l) => l.startsWith("install_savedata"))).toBe(true);
    expect(r.log).not.toContain("refresh");
  });

  it("goes on to store the patch when the save data did not install", async () => {
    const { r, flow } = await readyToPatch({ install_savedata: fail("Save data did not copy correctly (missing: PIC1.PNG).") });
    await flow.runPatch();
    expect(r.error).toBe("Game patched, but save data didn't install: Save data did not copy correctly (missing: PIC1.PNG).");
    expect(flow.store.get().step).toBe("emulator");
    expect(r.log.slice(-4)).toEqual([
      `write ${JSON.stringify({ cleanIso: clean.path, patchedIso: result.outputPath, patchVersion: "2.1 Beta", packageDir: pkg.packageDir })}`,
      "refresh",
      "update check forced",
      "busy null",
    ]);
  });

  it("keeps the reset pending when it could not be recorded", async () => {
    const { r, flow } = await readyToPatch(
      { record_save_reset: fail("Could not save settings: disk full") },
      updateInfo({ saveResetPending: true }),
    );
    await flow.runPatch();
    expect(r.error).toBe("Game patched, but save data didn't install: Could not save settings: disk full");
    expect(r.status?.saveResetPending).toBe(true);
    expect(r.log.find((l) => l.startsWith("write"))).not.toContain("saveResetFor");
  });

  it("shows the save-data busy text while installing", async () => {
    const seen: (string | null)[] = [];
    const { r, flow } = await readyToPatch({});
    r.host.setBusy = (text) => seen.push(text);
    await flow.runPatch();
    expect(seen).toEqual([
      "Patching your game with the latest Quorvale - PvP Patch…",
      "Installing Quorvale save data…",
      null,
    ]);
  });

  it("does nothing without a chosen image or a patch file", async () => {
    const r = rig(patchHandlers);
    const flow = createInstallFlow(r.host);
    await flow.runPatch();
    flow.chooseImage(clean);
    await flow.runPatch();
    expect(r.log).toEqual([]);
  });
});

describe("getting the patch", () => {
  it("drops the package when its patch cannot be read", async () => {
    const r = rig({ ...patchHandlers, read_patch: fail("This is not a PPF file.") });
    const flow = createInstallFlow(r.host);
    await flow.fetchLatestPatch();
    const s = flow.store.get();
    expect([s.downloaded, s.patchFile, s.patchSummary]).toEqual([null, null, null]);
    expect(r.error).toBe("This is not a PPF file.");
  });

  it("a hand-picked patch replaces the package, and a failed one clears the patch", async () => {
    let answer: unknown = "/home/p/mine.ppf";
    const r = rig({ ...patchHandlers, "plugin:dialog|open": () => answer });
    const flow = createInstallFlow(r.host);
    await flow.fetchLatestPatch();
    await flow.pickPatchFile();
    expect(flow.store.get()).toMatchObject({ patchFile: "/home/p/mine.ppf", downloaded: null, patchSummary: patchInfo });
    expect(r.log).toContain(
      `plugin:dialog|open ${JSON.stringify({ directory: false, filters: [{ name: "Patch file", extensions: ["ppf"] }], multiple: false })}`,
    );

    answer = null; // cancelled: nothing changes
    await flow.pickPatchFile();
    expect(flow.store.get().patchFile).toBe("/home/p/mine.ppf");

    answer = "/home/p/broken.ppf";
    window.__QV__!.invoke = async (name) => {
      if (name === "read_patch") throw "unexpected end of the patch file";
      return answer;
    };
    await flow.pickPatchFile();
    expect(flow.store.get()).toMatchObject({ patchFile: null, patchSummary: null });
    expect(r.error).toBe("unexpected end of the patch file");
  });
});

describe("the launcher update", () => {
  it("asks to run the installer 400 ms after it arrived, keeping the busy text", async () => {
    vi.useFakeTimers();
    const r = rig({
      download_launcher_update: () => "/data/downloads/setup_0.14.exe",
      apply_launcher_update: () => null,
    });
    const flow = createUpdateFlow(r.host, createInstallFlow(r.host));
    const done = flow.updateLauncher();
    await vi.advanceTimersByTimeAsync(399);
    expect(r.log).toEqual([
      "busy Downloading the update…",
      "download_launcher_update {}",
      "busy Installing. The launcher will close and reopen by itself.",
    ]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(r.log.at(-1)).toBe(`apply_launcher_update ${JSON.stringify({ installer: "/data/downloads/setup_0.14.exe" })}`);
    expect(r.busy).toBe("Installing. The launcher will close and reopen by itself.");
  });

  it.each([
    ["download", { download_launcher_update: fail("You're already on 0.13.1; the published version is 0.13.1.") }],
    ["start", { download_launcher_update: () => "/d/s.exe", apply_launcher_update: fail("Downloaded the update but couldn't start it: Exec format error (os error 8)") }],
  ])("shows a failed %s and clears the busy text", async (_step, handlers) => {
    const r = rig(handlers as Record<string, Handler>);
    await createUpdateFlow(r.host, createInstallFlow(r.host)).updateLauncher();
    expect(r.busy).toBeNull();
    expect(r.error).toMatch(/already on|couldn't start/);
  });
});

describe("the patch update", () => {
  const modified: IsoCheck = { ...clean, status: "modified", message: "This looks like the right game, but the file has already been modified." };

  it.each([
    ["a clean copy opens the step patch", clean, "patch", null],
    ["a modified copy opens the step game with its verdict", modified, "game", modified.message],
  ])("%s", async (_case, check, step, error) => {
    const r = rig({ ...patchHandlers, verify_iso: () => check }, { settings: { cleanIso: clean.path }, status: updateInfo() });
    const install = createInstallFlow(r.host);
    await install.fetchLatestPatch();
    await createUpdateFlow(r.host, install).startPatchUpdate();
    expect(install.store.get()).toMatchObject({ step, chosen: check, patchFile: null, patchSummary: null, downloaded: null });
    expect(r.error).toBe(error);
    if (step === "game") expect(install.store.get().candidates).toEqual([modified]);
  });

  it("pauses when the save reset is refused, and re-checks nothing", async () => {
    const r = rig({ "plugin:dialog|message": () => "Pause updating" }, { settings: { cleanIso: clean.path }, status: updateInfo({ saveResetPending: true }) });
    await createUpdateFlow(r.host, createInstallFlow(r.host)).startPatchUpdate();
    expect(r.notice).toBe("Update paused. Your teams are untouched — come back when you've noted them down.");
    expect(r.log.map((l) => l.split(" ")[0])).toEqual(["plugin:dialog|message", "notice"]);
    expect(r.log[0]).toContain('"okLabel":"Proceed","cancelLabel":"Pause updating"');
  });

  it("keeps the screen when the clean copy cannot be checked", async () => {
    const r = rig({ verify_iso: fail("/gone.iso is not a file") }, { settings: { cleanIso: "/gone.iso" } });
    await createUpdateFlow(r.host, createInstallFlow(r.host)).startPatchUpdate();
    expect(r.error).toBe("/gone.iso is not a file");
    expect(r.log).not.toContain("screen install");
  });
});

describe("the save-data reset", () => {
  it.each([
    ["a stored package folder", { packageDir: "/pkg" }, ["find_savedata_dir"]],
    ["no stored folder", {}, ["plugin:dialog|open", "find_savedata_dir"]],
  ])("with %s", async (_case, settings, first) => {
    const r = rig(
      { "plugin:dialog|open": () => "/pkg", find_savedata_dir: () => "/pkg/SAVEDATA", install_savedata: () => "/ms", set_state: () => null },
      { settings },
    );
    await createSaveDataFlow(r.host).resetToDefaults();
    expect(r.log.map((l) => l.split(" ")[0]).filter((w) => w !== "busy")).toEqual([
      ...first,
      "install_savedata",
      "write",
      "record",
      "refresh",
      "notice",
    ]);
    expect(r.log).toContain('write {"packageDir":"/pkg"}');
  });

  it("ends silently when the folder dialog is cancelled", async () => {
    const r = rig({ "plugin:dialog|open": () => null });
    await createSaveDataFlow(r.host).resetToDefaults();
    expect([r.error, r.notice, r.busy]).toEqual([null, null, null]);
  });
});
