import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  createGameRunningPoll,
  createLaunchLatch,
  GAME_POLL_EVERY_MS,
  LAUNCH_LATCH_MS,
  latchView,
  launchLabel,
  launchReady,
} from "../../src/app/launch";
import { emptyLauncherState, type GameState } from "../../src/shell/types";
import { settle } from "../fakeNative.mjs";
import { ppssppStatus } from "../fixtures.mjs";

const ready = ppssppStatus({ installed: true, configured: true, savedataInstalled: true });
const patched = { ...emptyLauncherState, patchedIso: "D:\\Quorvale\\FFT WotL - Quorvale.iso" };

describe("launchReady", () => {
  it.each([
    ["everything in place", ready, patched, true],
    ["a patched image recorded as the empty text", ready, { ...patched, patchedIso: "" }, true],
    ["settings that drifted", { ...ready, settingsDrift: ["EnableWlan"] }, patched, false],
    ["no patched image on record", ready, emptyLauncherState, false],
    ["PPSSPP not installed", { ...ready, installed: false }, patched, false],
    ["online settings not applied", { ...ready, configured: false }, patched, false],
    ["save data missing", { ...ready, savedataInstalled: false }, patched, false],
    ["no status yet", null, patched, false],
    ["no settings yet", ready, null, false],
  ])("%s", (_case, st, settings, expected) => {
    expect(launchReady(st, settings)).toBe(expected);
  });
});

describe("launchLabel", () => {
  it.each([
    [false, false, "Launch FFT", null, false],
    [false, true, "Starting FFT…", "FFT is opening.", true],
    [
      true,
      false,
      "FFT is already running",
      "Switch to the window that's already open — a second copy confuses the lobby.",
      true,
    ],
    [
      true,
      true,
      "FFT is already running",
      "Switch to the window that's already open — a second copy confuses the lobby.",
      true,
    ],
  ])("running %s, launching %s", (running, launching, label, tooltip, blocked) => {
    const view = latchView(running, launching);
    expect(view.blocked).toBe(blocked);
    expect(launchLabel(view)).toEqual({ label, tooltip });
  });
});

describe("the launch latch", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("lets go after 20 s when the game never shows up", () => {
    const seen: boolean[] = [];
    const latch = createLaunchLatch((l) => seen.push(l));
    latch.markLaunched();
    vi.advanceTimersByTime(LAUNCH_LATCH_MS - 1);
    expect(seen).toEqual([true]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([true, false]);
  });

  it("ends launching when the game is seen running, and drops the timer", () => {
    const seen: boolean[] = [];
    const latch = createLaunchLatch((l) => seen.push(l));
    latch.setRunning(false);
    latch.markLaunched();
    vi.advanceTimersByTime(4_000);
    latch.setRunning(true);
    expect(seen).toEqual([true, false]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("is not ended by a game that was already running when the launch began", () => {
    const seen: boolean[] = [];
    const latch = createLaunchLatch((l) => seen.push(l));
    latch.setRunning(true);
    latch.markLaunched();
    latch.setRunning(true);
    expect(seen).toEqual([true]);
  });

  it("clearLaunch releases at once; a second mark while launching changes nothing", () => {
    const seen: boolean[] = [];
    const latch = createLaunchLatch((l) => seen.push(l));
    latch.markLaunched();
    latch.markLaunched();
    latch.clearLaunch();
    latch.clearLaunch();
    expect(seen).toEqual([true, false]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("dispose drops the timer without reporting", () => {
    const seen: boolean[] = [];
    const latch = createLaunchLatch((l) => seen.push(l));
    latch.markLaunched();
    latch.dispose();
    vi.advanceTimersByTime(LAUNCH_LATCH_MS * 2);
    expect(seen).toEqual([true]);
  });
});

describe("the game-running poll", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  // A probe whose replies the test hands out one by one.
  function scriptedProbe() {
    const pending: { resolve: (s: GameState) => void; reject: (e: unknown) => void }[] = [];
    const probe = vi.fn(
      () => new Promise<GameState>((resolve, reject) => pending.push({ resolve, reject })),
    );
    const answer = (running: boolean) => pending.shift()!.resolve({ running, inSession: false });
    const failNext = () => pending.shift()!.reject("tasklist is missing");
    return { probe, answer, failNext, pending };
  }

  it("calls at once and every 4 s while active, one call at a time", async () => {
    const { probe, answer } = scriptedProbe();
    const seen: boolean[] = [];
    const poll = createGameRunningPoll(probe, (r) => seen.push(r));
    poll.setActive(true);
    expect(probe).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(GAME_POLL_EVERY_MS);
    expect(probe).toHaveBeenCalledTimes(1); // the first call is still under way
    answer(true);
    await settle();
    vi.advanceTimersByTime(GAME_POLL_EVERY_MS);
    expect(probe).toHaveBeenCalledTimes(2);
    answer(false);
    await settle();
    expect(seen).toEqual([true, false]);
    poll.dispose();
  });

  it("keeps the running value when a call fails", async () => {
    const { probe, answer, failNext } = scriptedProbe();
    const seen: boolean[] = [];
    const poll = createGameRunningPoll(probe, (r) => seen.push(r));
    poll.setActive(true);
    answer(true);
    await settle();
    vi.advanceTimersByTime(GAME_POLL_EVERY_MS);
    failNext();
    await settle();
    vi.advanceTimersByTime(GAME_POLL_EVERY_MS);
    expect(probe).toHaveBeenCalledTimes(3);
    expect(seen).toEqual([true]);
    poll.dispose();
  });

  it("drops a reply that arrives after it stopped, and polls at once when active again", async () => {
    const { probe, answer, pending } = scriptedProbe();
    const seen: boolean[] = [];
    const poll = createGameRunningPoll(probe, (r) => seen.push(r));
    poll.setActive(true);
    poll.setActive(false);
    answer(true);
    await settle();
    vi.advanceTimersByTime(GAME_POLL_EVERY_MS * 3);
    expect(seen).toEqual([]);
    expect(probe).toHaveBeenCalledTimes(1);

    poll.setActive(true);
    expect(probe).toHaveBeenCalledTimes(2);
    answer(true);
    await settle();
    expect(seen).toEqual([true]);
    expect(pending).toHaveLength(0);
    poll.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});
