// Starting the patched game: whether the menu offers it, the latch that keeps a second copy from
// being started while one runs or is still starting, and the poll that watches the emulator.
import { pageClock, type Clock, type TimerHandle } from "../shell/clock";
import type { GameState, LauncherState, PpssppStatus } from "../shell/types";

export const GAME_POLL_EVERY_MS = 4000;
export const LAUNCH_LATCH_MS = 20_000;

/** The setup is complete: the menu shows its launch button. */
export function launchReady(status: PpssppStatus | null, settings: LauncherState | null): boolean {
  return (
    status !== null &&
    status.installed &&
    status.configured &&
    status.settingsDrift.length === 0 &&
    status.savedataInstalled &&
    settings !== null &&
    settings.patchedIso !== null
  );
}

export interface LatchView {
  running: boolean;
  launching: boolean;
  /** Running or launching: the launch button is disabled. */
  blocked: boolean;
}

export const latchView = (running: boolean, launching: boolean): LatchView => ({
  running,
  launching,
  blocked: running || launching,
});

/** The launch button's label and tooltip. */
export function launchLabel(latch: LatchView): { label: string; tooltip: string | null } {
  if (latch.running)
    return {
      label: "FFT is already running",
      tooltip: "Switch to the window that's already open — a second copy confuses the lobby.",
    };
  if (latch.launching) return { label: "Starting FFT…", tooltip: "FFT is opening." };
  return { label: "Launch FFT", tooltip: null };
}

/** The latch's inputs as last seen: whether the game runs, and whether a launch is under way. */
export interface LatchState {
  running: boolean;
  launching: boolean;
}

export type LatchEvent =
  | { type: "running"; running: boolean }
  | { type: "markLaunched" }
  | { type: "clearLaunch" }
  /** The 20-second timer fired. */
  | { type: "expired" };

/** What a latch step does to the 20-second timer. */
export type LatchTimer = "start" | "stop" | null;

/**
 * One step of a launch latch, for the menu's latch and the lobby view's alike: the next state
 * and what becomes of the 20-second timer.
 */
export function stepLatch(s: LatchState, e: LatchEvent): { state: LatchState; timer: LatchTimer } {
  switch (e.type) {
    case "running":
      // Only a game that starts running ends a launch; one already running when it began does not.
      if (e.running && !s.running && s.launching)
        return { state: { running: true, launching: false }, timer: "stop" };
      return { state: { ...s, running: e.running }, timer: null };
    case "markLaunched":
      if (s.launching) return { state: s, timer: null };
      return { state: { ...s, launching: true }, timer: "start" };
    case "clearLaunch":
    case "expired":
      if (!s.launching) return { state: s, timer: null };
      return { state: { ...s, launching: false }, timer: "stop" };
  }
}

export interface LaunchLatch {
  /** Feeds the latest running value; running becoming true ends launching. */
  setRunning(running: boolean): void;
  markLaunched(): void;
  clearLaunch(): void;
  /** Drops the timer and forgets a launch under way without reporting it. */
  dispose(): void;
}

/**
 * The launching flag with its 20-second limit on `clock`. `onLaunching` is called with each
 * change of the flag.
 */
export function createLaunchLatch(
  onLaunching: (launching: boolean) => void,
  clock: Clock = pageClock,
): LaunchLatch {
  let state: LatchState = { running: false, launching: false };
  let timer: TimerHandle = null;

  const stopTimer = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
  };
  const apply = (event: LatchEvent) => {
    const before = state.launching;
    const step = stepLatch(state, event);
    state = step.state;
    if (step.timer !== null) stopTimer();
    if (step.timer === "start")
      timer = clock.setTimeout(() => {
        timer = null;
        apply({ type: "expired" });
      }, LAUNCH_LATCH_MS);
    if (state.launching !== before) onLaunching(state.launching);
  };

  return {
    setRunning: (running) => apply({ type: "running", running }),
    markLaunched: () => apply({ type: "markLaunched" }),
    clearLaunch: () => apply({ type: "clearLaunch" }),
    dispose() {
      stopTimer();
      state = { ...state, launching: false };
    },
  };
}

export interface GameRunningPoll {
  /** Polls at once and every 4 s while active; stops and drops late replies when inactive. */
  setActive(active: boolean): void;
  dispose(): void;
}

/**
 * Watches whether the emulator runs. One call at a time: a tick that finds a call still under
 * way is skipped. A failed call changes nothing; a reply that arrives after the poll stopped (or
 * was restarted) is dropped.
 */
export function createGameRunningPoll(
  probe: () => Promise<GameState>,
  onRunning: (running: boolean) => void,
  clock: Clock = pageClock,
): GameRunningPoll {
  let generation = 0;
  let active = false;
  let interval: TimerHandle = null;
  let inFlight = false;

  const call = () => {
    if (inFlight) return;
    inFlight = true;
    const mine = generation;
    probe().then(
      (state) => {
        if (mine === generation) {
          inFlight = false;
          onRunning(state.running);
        }
      },
      () => {
        if (mine === generation) inFlight = false;
      },
    );
  };
  const stop = () => {
    generation++;
    inFlight = false;
    if (interval !== null) clock.clearInterval(interval);
    interval = null;
  };

  return {
    setActive(next) {
      if (next === active) return;
      active = next;
      stop();
      if (!active) return;
      call();
      interval = clock.setInterval(call, GAME_POLL_EVERY_MS);
    },
    dispose() {
      active = false;
      stop();
    },
  };
}
