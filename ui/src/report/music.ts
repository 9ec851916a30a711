// The report's own quiet loop: eight bars of pads, an arpeggio and a sparse melody,
// synthesised into the page's shared audio context by the look-ahead loop player.
import { sharedAudioContext } from "../audio/context";
import { createLoop, noteHz, type Music, type MusicHost } from "../audio/loop";
import { pageClock } from "../shell/clock";

export interface ReportChord {
  bass: number;
  /** Four MIDI note numbers. */
  chord: readonly [number, number, number, number];
  melody: number | null;
}

export const reportChords: readonly ReportChord[] = [
  { bass: 38, chord: [50, 53, 57, 62], melody: null },
  { bass: 46, chord: [46, 50, 53, 58], melody: 65 },
  { bass: 41, chord: [48, 53, 57, 60], melody: 69 },
  { bass: 48, chord: [48, 52, 55, 60], melody: 67 },
  { bass: 38, chord: [50, 53, 57, 62], melody: 65 },
  { bass: 43, chord: [50, 55, 58, 62], melody: 62 },
  { bass: 45, chord: [49, 52, 57, 61], melody: 61 },
  { bass: 38, chord: [50, 53, 57, 62], melody: 62 },
];

/** Which chord note each of the eight half-beats of a bar plays. */
export const reportArpeggio = [0, 1, 2, 3, 2, 3, 1, 0] as const;

export const BEAT_S = 60 / 66;
export const BAR_S = 4 * BEAT_S;
export const FIRST_BAR_DELAY_S = 0.15;
export const LOOK_AHEAD_S = 0.5;
export const SCHEDULER_PERIOD_MS = 120;
export const MASTER_LEVEL = 0.085;
export const FADE_IN_S = 1.2;
export const FADE_OUT_S = 0.5;
export const DISCONNECT_AFTER_MS = 900;
const SILENT = 0.0001;

/** One note of a bar; `start` counts from the bar's start, in seconds. */
export type ReportNote =
  | { voice: "pad"; note: number; start: number; length: number; level: number; attack: number }
  | { voice: "arp"; note: number; start: number; level: number };

/** The notes of bar `n` (counted from 0), which plays chord n mod 8. */
export function reportBar(n: number): ReportNote[] {
  const { bass, chord, melody } = reportChords[n % reportChords.length];
  const notes: ReportNote[] = [
    { voice: "pad", note: bass, start: 0, length: BAR_S, level: 0.5, attack: 0.25 },
  ];
  for (const note of chord.slice(0, 3))
    notes.push({
      voice: "pad",
      note: note + 12,
      start: 0,
      length: BAR_S,
      level: 0.09,
      attack: 0.9,
    });
  reportArpeggio.forEach((index, k) =>
    notes.push({ voice: "arp", note: chord[index], start: (k * BEAT_S) / 2, level: 0.13 }),
  );
  if (melody !== null) {
    const start = BEAT_S / 2;
    notes.push({
      voice: "pad",
      note: melody,
      start,
      length: BAR_S - start,
      level: 0.11,
      attack: 0.35,
    });
  }
  return notes;
}

function envelope(gain: GainNode, from: number, peak: number, rise: number) {
  gain.gain.setValueAtTime(SILENT, from);
  gain.gain.exponentialRampToValueAtTime(peak, rise);
}

function playPad(
  ctx: AudioContext,
  out: AudioNode,
  f: number,
  t: number,
  d: number,
  level: number,
  attack: number,
) {
  const filter = ctx.createBiquadFilter();
  filter.type = "lowpass";
  filter.frequency.value = 3.2 * f;
  const gain = ctx.createGain();
  envelope(gain, t, level, t + attack);
  gain.gain.setValueAtTime(level, t + d - 0.4);
  gain.gain.exponentialRampToValueAtTime(SILENT, t + d);
  filter.connect(gain).connect(out);
  for (const detune of [-6, 6]) {
    const osc = ctx.createOscillator();
    osc.type = "triangle";
    osc.frequency.value = f;
    osc.detune.value = detune;
    osc.connect(filter);
    osc.start(t);
    osc.stop(t + d + 0.1);
  }
}

function playArp(ctx: AudioContext, out: AudioNode, f: number, t: number, level: number) {
  const osc = ctx.createOscillator();
  osc.type = "sawtooth";
  osc.frequency.value = f;
  const filter = ctx.createBiquadFilter();
  filter.type = "lowpass";
  filter.frequency.value = 4.5 * f;
  filter.Q.value = 0.7;
  const gain = ctx.createGain();
  envelope(gain, t, level, t + 0.008);
  gain.gain.exponentialRampToValueAtTime(SILENT, t + 1.1);
  osc.connect(filter).connect(gain).connect(out);
  osc.start(t);
  osc.stop(t + 1.2);
}

function playBar(ctx: AudioContext, out: AudioNode, n: number, at: number) {
  for (const note of reportBar(n)) {
    const f = noteHz(note.note);
    if (note.voice === "pad")
      playPad(ctx, out, f, at + note.start, note.length, note.level, note.attack);
    else playArp(ctx, out, f, at + note.start, note.level);
  }
}

/** The report's loop over `host`; the page uses one, `startReportMusic` and `stopReportMusic`. */
export function createReportMusic(host: MusicHost): Music {
  return createLoop(host, {
    masterLevel: MASTER_LEVEL,
    fadeInS: FADE_IN_S,
    fadeOutS: FADE_OUT_S,
    disconnectAfterMs: DISCONNECT_AFTER_MS,
    firstBarDelayS: FIRST_BAR_DELAY_S,
    lookAheadS: LOOK_AHEAD_S,
    schedulerPeriodMs: SCHEDULER_PERIOD_MS,
    playBar: (ctx, out, n, at) => (playBar(ctx, out, n, at), BAR_S),
  });
}

const pageMusic = createReportMusic({ ...pageClock, context: sharedAudioContext });

export const startReportMusic = pageMusic.start;
export const stopReportMusic = pageMusic.stop;
