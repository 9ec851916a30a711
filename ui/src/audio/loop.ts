// A looping piece played into one audio context by a look-ahead scheduler: a timer schedules
// whole bars on the audio clock a little ahead and never plays a note itself, so a busy page
// costs at most a late bar, never a stutter inside one. Every note is a short-lived node that
// stops itself; the loop owns only its master gain, which fades in on start and out on stop.

import type { Clock, TimerHandle } from "../shell/clock";

const SILENT = 0.0001;

/** Frequency of a MIDI note number. */
export const noteHz = (note: number) => 440 * 2 ** ((note - 69) / 12);

/** Where a loop gets its context and its timers (the page's own, or a test's). */
export interface MusicHost extends Pick<Clock, "setInterval" | "clearInterval" | "setTimeout"> {
  context(): AudioContext | null;
}

/** What a loop plays and how it starts and ends. */
export interface LoopPiece {
  masterLevel: number;
  fadeInS: number;
  fadeOutS: number;
  /** How long after a stop the master is disconnected, letting scheduled notes sound out. */
  disconnectAfterMs: number;
  firstBarDelayS: number;
  lookAheadS: number;
  schedulerPeriodMs: number;
  /** Schedules bar `n` (counted from 0) from `at` into `out`; returns its length in seconds. */
  playBar(ctx: AudioContext, out: AudioNode, n: number, at: number): number;
}

export interface Music {
  /** Starts the loop (stopping one already running); returns the function that stops it. */
  start: () => () => void;
  /** Fades the loop out; harmless when none plays. */
  stop: () => void;
}

/** A player of `piece` over `host` that plays at most one loop at a time. */
export function createLoop(host: MusicHost, piece: LoopPiece): Music {
  let timer: TimerHandle = null;
  let master: GainNode | null = null;

  const stop = () => {
    if (timer !== null) host.clearInterval(timer);
    timer = null;
    const fading = master;
    master = null;
    if (!fading) return;
    const now = fading.context.currentTime;
    const gain = fading.gain;
    gain.cancelScheduledValues(now);
    gain.setValueAtTime(Math.max(gain.value, SILENT), now);
    gain.exponentialRampToValueAtTime(SILENT, now + piece.fadeOutS);
    host.setTimeout(() => {
      try {
        fading.disconnect();
      } catch {
        // Already disconnected: nothing left to silence.
      }
    }, piece.disconnectAfterMs);
  };

  const start = () => {
    stop();
    const ctx = host.context();
    if (!ctx) return stop;
    const now = ctx.currentTime;
    const out = ctx.createGain();
    out.gain.setValueAtTime(SILENT, now);
    out.gain.exponentialRampToValueAtTime(piece.masterLevel, now + piece.fadeInS);
    out.connect(ctx.destination);
    master = out;
    let bar = 0;
    let nextBarAt = now + piece.firstBarDelayS;
    const schedule = () => {
      while (master === out && nextBarAt < ctx.currentTime + piece.lookAheadS) {
        nextBarAt += piece.playBar(ctx, out, bar, nextBarAt);
        bar += 1;
      }
    };
    schedule();
    timer = host.setInterval(schedule, piece.schedulerPeriodMs);
    return stop;
  };

  return { start, stop };
}
