// Starting the patched game: whether the menu offers it, the latch that keeps a second copy from
// being started while one runs or is still starting, and the poll that watches the emulator.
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

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

// Looked up at call time, so fake clocks installed after this module loads take effect.
export const browserTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof setInterval>),
};

export interface LaunchLatch {
  /** Feeds the latest running value; running becoming true ends launching. */
  setRunning(running: boolean): void;
  markLaunched(): void;
  clearLaunch(): void;
  /** Drops the timer and forgets a launch under way without reporting it. */
  dispose(): void;
}

/**
 * The launching flag with its 20-second limit. `onLaunching` is called with each change of the
 * flag.
 */
export function createLaunchLatch(
  onLaunching: (launching: boolean) => void,
  timers: Timers = browserTimers,
): LaunchLatch {
  let launching = false;
  let running = false;
  let timer: unknown = null;

  const stopTimer = () => {
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
  };
  const clear = () => {
    stopTimer();
    if (!launching) return;
    launching = false;
    onLaunching(false);
  };

  return {
    setRunning(next) {
      const became = next && !running;
      running = next;
      if (became) clear();
    },
    markLaunched() {
      if (launching) return;
      launching = true;
      timer = timers.setTimeout(() => {
        timer = null;
        clear();
      }, LAUNCH_LATCH_MS);
      onLaunching(true);
    },
    clearLaunch: clear,
    dispose() {
      stopTimer();
      launching = false;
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
  timers: Timers = browserTimers,
): GameRunningPoll {
  let generation = 0;
  let active = false;
  let interval: unknown = null;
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
    if (interval !== null) timers.clearInterval(interval);
    interval = null;
  };

  return {
    setActive(next) {
      if (next === active) return;
      active = next;
      stop();
      if (!active) return;
      call();
      interval = timers.setInterval(call, GAME_POLL_EVERY_MS);
    },
    dispose() {
      active = false;
      stop();
    },
  };
}
