// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createPage, INSTALLER_START_DELAY_MS } from "../../src/app/page";
import { pageClock } from "../../src/shell/clock";
import { emptyLauncherState } from "../../src/shell/types";
import { failure, installFakeNative, settle, type FakeNative } from "../fakeNative.mjs";
import { ppssppStatus, updateInfo } from "../fixtures.mjs";

let clock = 1_700_000_000_000;
const newPage = () => createPage({ clock: { ...pageClock, now: () => clock } });

afterEach(() => {
  delete window.__QV__;
});

describe("refreshState", () => {
  it("takes the three replies together and fills the name field", async () => {
    const native = installFakeNative({
      ppsspp_status: () => ppssppStatus({ installed: true, nickname: "FromIni" }),
      list_save_backups: () => [{ path: "B", takenAt: 5 }],
    });
    const { ops } = newPage();
    await ops.refreshState();
    expect(ops.state().ppsspp?.installed).toBe(true);
    expect(ops.state().backups).toEqual([{ path: "B", takenAt: 5 }]);
    expect(ops.state().nameField).toBe("FromIni");

    native.state = { ...emptyLauncherState, nickname: "Stored" };
    await ops.refreshState();
    expect(ops.state().nameField).toBe("Stored");
  });

  it("on a failure shows its text and keeps everything it held", async () => {
    const native = installFakeNative();
    native.state = { ...emptyLauncherState, nickname: "Kept" };
    const { ops } = newPage();
    await ops.refreshState();
    native.handlers.list_save_backups = () => failure("Access is denied. (os error 5)");
    native.state = { ...emptyLauncherState, nickname: "Newer" };
    await ops.refreshState();
    expect(ops.state().error).toBe("Access is denied. (os error 5)");
    expect(ops.state().settings?.nickname).toBe("Kept");
  });
});

describe("throttledUpdateCheck", () => {
  it("skips within five minutes, counts a failed check, and can be forced", async () => {
    const native = installFakeNative({
      check_for_update: () => failure("Could not reach the release server"),
    });
    const { ops } = newPage();
    await ops.throttledUpdateCheck();
    expect(ops.state().error).toBeNull();
    clock += 4 * 60_000;
    await ops.throttledUpdateCheck();
    expect(native.count("check_for_update")).toBe(1);

    native.handlers.check_for_update = () =>
      updateInfo({ launcherUpdateAvailable: true, launcherLatestVersion: "0.14.0" });
    clock += 10_000;
    await ops.throttledUpdateCheck(true);
    expect(native.count("check_for_update")).toBe(2);
    expect(ops.state().offer).toEqual({ version: "0.14.0", current: "0.13.1" });

    ops.dismissOffer();
    clock += 5 * 60_000;
    await ops.throttledUpdateCheck();
    expect(native.count("check_for_update")).toBe(3);
    expect(ops.state().offer).toBeNull();
    expect(ops.state().dismissedLauncherVersion).toBe("0.14.0");
  });

  it("keeps the update status when a later check fails", async () => {
    const native = installFakeNative({
      check_for_update: () => updateInfo({ latestLabel: "1.5" }),
    });
    const { ops } = newPage();
    await ops.throttledUpdateCheck();
    native.handlers.check_for_update = () => failure("offline");
    await ops.throttledUpdateCheck(true);
    expect(ops.state().update?.latestLabel).toBe("1.5");
  });
});

describe("the focus reload", () => {
  it("reloads once for a return that fires both sources, and never while renaming", async () => {
    const native = installFakeNative();
    const { ops } = newPage();
    const stop = ops.start();
    await settle();
    const before = native.count("get_state");

    window.dispatchEvent(new Event("focus"));
    native.emit("window:focus-changed", true);
    native.emit("window:focus-changed", false);
    await settle();
    expect(native.count("get_state")).toBe(before + 1);

    clock += 1_000;
    ops.startRenaming("Ramza");
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(native.count("get_state")).toBe(before + 1);
    stop();
  });
});

describe("saveName", () => {
  let native: FakeNative;
  beforeEach(() => {
    native = installFakeNative({
      configure_ppsspp: () => [],
      ppsspp_status: () => ppssppStatus({ configured: true, nickname: "Ramza" }),
    });
    native.state = { ...emptyLauncherState, ppssppExe: "C:\\chosen\\PPSSPPWindows64.exe" };
  });

  it("sends and stores the trimmed name, closes the row and says so", async () => {
    const { ops } = newPage();
    await ops.refreshState();
    ops.startRenaming("Ramza");
    ops.setNameField("  Agrias  ");
    const busy: (string | null)[] = [];
    const page = ops;
    const saving = page.saveName();
    busy.push(page.state().busy);
    await saving;
    expect(busy).toEqual(["Saving your name…"]);
    expect(native.calls.find((c) => c.name === "configure_ppsspp")?.args).toEqual({
      nickname: "Agrias",
    });
    expect(native.state.nickname).toBe("Agrias");
    expect(native.state.ppssppExe).toBe("C:\\chosen\\PPSSPPWindows64.exe");
    expect(ops.state()).toMatchObject({
      busy: null,
      renaming: false,
      error: null,
      notice: "You'll appear as Agrias. Reopen the Lobby for others to see the change.",
    });
  });

  it("stops with the keys that did not apply, storing nothing and keeping the row open", async () => {
    native.handlers.configure_ppsspp = () => ["EnableAdhocServer", "proAdhocServer"];
    const { ops } = newPage();
    await ops.refreshState();
    ops.startRenaming("Ramza");
    ops.setNameField("Agrias");
    await ops.saveName();
    expect(ops.state().error).toBe(
      "These settings didn't apply: EnableAdhocServer, proAdhocServer",
    );
    expect(ops.state().renaming).toBe(true);
    expect(native.count("set_state")).toBe(0);
  });

  it("does nothing for a name of blanks", async () => {
    const { ops } = newPage();
    ops.setNameField("   ");
    await ops.saveName();
    expect(native.count("configure_ppsspp")).toBe(0);
    expect(ops.state().busy).toBeNull();
  });

  it("shows a failed write and clears the busy text", async () => {
    native.handlers.set_state = () =>
      failure("Could not save settings: Read-only file system (os error 30)");
    const { ops } = newPage();
    ops.setNameField("Agrias");
    await ops.saveName();
    expect(ops.state().error).toBe("Could not save settings: Read-only file system (os error 30)");
    expect(ops.state().busy).toBeNull();
    expect(ops.state().notice).toBeNull();
  });
});

describe("settings writes", () => {
  it("a lobby switch changes the copy first and ignores a failed write", async () => {
    const native = installFakeNative({
      set_state: () => failure("Could not save settings: disk full"),
    });
    const { ops } = newPage();
    await ops.refreshState();
    await ops.setLobbySetting({ chatFilter: true });
    expect(ops.state().settings?.chatFilter).toBe(true);
    expect(ops.state().error).toBeNull();
    expect(native.count("set_state")).toBe(1);
  });

  it("a write before the first reload builds on a fresh read, never on an empty record", async () => {
    const native = installFakeNative();
    native.state = { ...emptyLauncherState, patchedIso: "D:\\q.iso", nickname: "Ramza" };
    const { ops } = newPage();
    await ops.setLobbySetting({ soundsEnabled: false });
    expect(native.state).toEqual({
      ...emptyLauncherState,
      patchedIso: "D:\\q.iso",
      nickname: "Ramza",
      soundsEnabled: false,
    });
    expect(ops.state().settings?.soundsEnabled).toBe(false);
  });

  it("a native choice of PPSSPP made after the copy was read is not put back", async () => {
    const native = installFakeNative();
    const { ops } = newPage();
    await ops.refreshState();
    native.state = { ...native.state, ppssppExe: "C:\\picked\\PPSSPPWindows64.exe" };
    await ops.setLobbySetting({ limitRepeatChallenges: true });
    expect(native.state.ppssppExe).toBe("C:\\picked\\PPSSPPWindows64.exe");
    expect(native.state.limitRepeatChallenges).toBe(true);
  });

  it("the report's music switch reloads after the write and shows a failure", async () => {
    const native = installFakeNative();
    const { ops } = newPage();
    await ops.refreshState();
    await ops.toggleReportMusic(false);
    expect(native.state.musicEnabled).toBe(false);
    expect(ops.state().settings?.musicEnabled).toBe(false);

    native.handlers.set_state = () => failure("Could not save settings: denied");
    await ops.toggleReportMusic(true);
    expect(ops.state().error).toBe("Could not save settings: denied");
  });

  it("the lobby's music switch changes the copy only through the reload", async () => {
    const native = installFakeNative();
    const { ops } = newPage();
    await ops.refreshState();
    const gets = native.count("get_state");
    await ops.setLobbyMusicEnabled(false);
    expect(ops.state().settings?.lobbyMusicEnabled).toBe(false);
    // One fresh read for the write, one for the reload.
    expect(native.count("get_state")).toBe(gets + 2);
  });
});

describe("recordResetIfCurrent", () => {
  it.each([
    [true, false],
    [false, true],
  ])("a reply of %s leaves saveResetPending %s", async (reply, pending) => {
    installFakeNative({
      check_for_update: () => updateInfo({ saveResetPending: true }),
      record_save_reset_if_current: () => reply,
    });
    const { ops } = newPage();
    await ops.throttledUpdateCheck();
    await ops.recordResetIfCurrent();
    expect(ops.state().update?.saveResetPending).toBe(pending);
  });

  it("ignores a failure and needs no update status", async () => {
    installFakeNative({
      record_save_reset_if_current: () => failure("unreachable"),
    });
    const { ops } = newPage();
    await ops.recordResetIfCurrent();
    expect(ops.state().error).toBeNull();
    expect(ops.state().update).toBeNull();
  });
});

describe("loadStats", () => {
  it("keeps the statistics held when a later document does not parse", async () => {
    const native = installFakeNative({ fetch_stats: () => '{"now":{"online":12}}' });
    const { ops } = newPage();
    await ops.loadStats();
    expect(ops.state()).toMatchObject({ stats: { now: { online: 12 } }, statsLoading: false });

    native.handlers.fetch_stats = () => "{not json";
    await ops.loadStats();
    expect(ops.state().stats).toEqual({ now: { online: 12 } });
    expect(ops.state().statsError).toMatch(/JSON/);
    expect(ops.state().statsLoading).toBe(false);

    native.handlers.fetch_stats = () => "[1,2]";
    await ops.loadStats();
    expect(ops.state().statsError).toBe("The lobby statistics are not a JSON object.");

    native.handlers.fetch_stats = () => failure("The lobby statistics came back empty.");
    const loading = ops.loadStats();
    expect(ops.state()).toMatchObject({ statsLoading: true, statsError: null });
    await loading;
    expect(ops.state().statsError).toBe("The lobby statistics came back empty.");
  });
});

describe("locating PPSSPP", () => {
  it.each([
    [
      "a chosen file",
      "C:\\Emu\\PPSSPPWindows64.exe",
      "Got it — that's the PPSSPP the launcher will use from now on.",
    ],
    ["a cancelled dialog", null, null],
  ])("%s", async (_case, chosen, notice) => {
    const native = installFakeNative({
      "plugin:dialog|open": () => chosen,
      set_ppsspp_path: () => ppssppStatus({ installed: true, executableChosen: true }),
    });
    const { ops } = newPage();
    ops.setError("earlier failure");
    await ops.locatePpsspp();
    expect(native.calls.find((c) => c.name === "plugin:dialog|open")?.args).toEqual({
      directory: false,
      multiple: false,
      title: "Where is PPSSPP?",
      filters: [{ name: "PPSSPP", extensions: ["exe"] }],
    });
    if (chosen === null) {
      expect(native.count("set_ppsspp_path")).toBe(0);
      expect(ops.state().error).toBe("earlier failure");
    } else {
      expect(native.calls.at(-1)).toEqual({ name: "set_ppsspp_path", args: { path: chosen } });
      expect(ops.state()).toMatchObject({
        error: null,
        notice,
        ppsspp: { executableChosen: true },
      });
    }
  });

  it("finds it automatically again, or shows why not", async () => {
    const native = installFakeNative({ set_ppsspp_path: () => ppssppStatus({ installed: true }) });
    const { ops } = newPage();
    await ops.autoLocatePpsspp();
    expect(native.calls.at(-1)).toEqual({ name: "set_ppsspp_path", args: { path: null } });
    expect(ops.state().notice).toBe("Back to finding PPSSPP automatically.");

    native.handlers.set_ppsspp_path = () => failure("Couldn't save that: denied");
    await ops.autoLocatePpsspp();
    expect(ops.state().error).toBe("Couldn't save that: denied");
  });
});

describe("launchGame", () => {
  it("starts the recorded image, else the last patch result, else none", async () => {
    const native = installFakeNative({ launch_ppsspp: () => null });
    const { ops } = newPage();
    await ops.launchGame();
    ops.update({
      patchResult: {
        outputPath: "D:\\new.iso",
        recordsApplied: 1,
        bytesWritten: 1,
        discId: null,
        sourceUntouched: true,
      },
    });
    ops.update({ launching: false });
    await ops.launchGame();
    native.state = { ...emptyLauncherState, patchedIso: "D:\\recorded.iso" };
    await ops.refreshState();
    await ops.launchGame();
    expect(native.calls.filter((c) => c.name === "launch_ppsspp").map((c) => c.args)).toEqual([
      { isoPath: null },
      { isoPath: "D:\\new.iso" },
      { isoPath: "D:\\recorded.iso" },
    ]);
  });

  it("releases the latch at once and shows the failure", async () => {
    installFakeNative({
      launch_ppsspp: () => failure("Couldn't find PPSSPP."),
    });
    const { ops } = newPage();
    const launching = ops.launchGame();
    expect(ops.state().launching).toBe(true);
    await launching;
    expect(ops.state()).toMatchObject({ launching: false, error: "Couldn't find PPSSPP." });
  });
});

describe("updateLauncher", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("downloads, waits 400 ms, then starts the installer, keeping the busy text", async () => {
    const native = installFakeNative({
      download_launcher_update: () => "C:\\data\\downloads\\QuorvaleNetplay_setup.exe",
      apply_launcher_update: () => null,
    });
    const { ops } = newPage();
    const updating = ops.updateLauncher();
    expect(ops.state().busy).toBe("Downloading the update…");
    await vi.advanceTimersByTimeAsync(0);
    expect(ops.state().busy).toBe("Installing. The launcher will close and reopen by itself.");
    await vi.advanceTimersByTimeAsync(INSTALLER_START_DELAY_MS - 1);
    expect(native.count("apply_launcher_update")).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await updating;
    expect(native.calls.at(-1)).toEqual({
      name: "apply_launcher_update",
      args: { installer: "C:\\data\\downloads\\QuorvaleNetplay_setup.exe" },
    });
    expect(ops.state().busy).toBe("Installing. The launcher will close and reopen by itself.");
  });

  it("shows a failed download, clears the busy text and keeps the offer", async () => {
    installFakeNative({
      download_launcher_update: () => failure("The launcher is already up to date."),
    });
    const { ops } = newPage();
    ops.update({ offer: { version: "0.14.0", current: "0.13.1" } });
    await ops.updateLauncher();
    expect(ops.state()).toMatchObject({
      busy: null,
      error: "The launcher is already up to date.",
      offer: { version: "0.14.0" },
    });
  });
});

describe("navigation", () => {
  it("backToMenu clears the lines and the busy text, reloads and checks unforced", async () => {
    const native = installFakeNative({ check_for_update: () => updateInfo() });
    const { ops } = newPage();
    await ops.throttledUpdateCheck();
    ops.update({ screen: "reset", error: "e", notice: "n", busy: "b" });
    ops.backToMenu();
    await settle();
    expect(ops.state()).toMatchObject({ screen: "menu", error: null, notice: null, busy: null });
    expect(native.count("get_state")).toBe(1);
    expect(native.count("check_for_update")).toBe(1);
  });

  it("startInstall keeps a patch fetched earlier and clears the rest of the flow", () => {
    installFakeNative();
    const { ops } = newPage();
    ops.update({
      patchFile: "p.ppf",
      candidates: [],
      listSource: "search",
      installStep: "emulator",
      error: "x",
    });
    ops.startInstall();
    expect(ops.state()).toMatchObject({
      screen: "install",
      installStep: "game",
      patchFile: "p.ppf",
      listSource: null,
      error: null,
    });
  });
});
