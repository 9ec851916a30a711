// The page's clock and timers. Everything on the page that reads the time or waits goes through
// a `Clock`: the page's own is `pageClock`, and tests hand their own (or Vitest's fake timers,
// which `pageClock` follows) to the module under test.

/** A running timer, as `setTimeout` or `setInterval` returned it. */
export type TimerHandle = unknown;

export interface Clock {
  /** Milliseconds since 1970. */
  now(): number;
  setTimeout(fn: () => void, ms: number): TimerHandle;
  clearTimeout(handle: TimerHandle): void;
  setInterval(fn: () => void, ms: number): TimerHandle;
  clearInterval(handle: TimerHandle): void;
}

type Handle = ReturnType<typeof globalThis.setTimeout>;

// Looked up at call time, so fake timers installed after this module loads take effect.
export const pageClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as Handle),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as Handle),
};

/**
 * Calls `fn` once, just before the browser next draws the page (not while the page is hidden);
 * returns the cancel. Looked up at call time, like the timers.
 */
export function onNextFrame(fn: () => void): () => void {
  const id = globalThis.requestAnimationFrame(fn);
  return () => globalThis.cancelAnimationFrame(id);
}

/** Resolves after `ms` milliseconds of `clock`. */
export const sleep = (ms: number, clock: Clock = pageClock) =>
  new Promise<void>((done) => clock.setTimeout(done, ms));
