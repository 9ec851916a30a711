// The lobby music: a looping solo-piano piece of 32 bars, synthesised note by note. The loop
// player's timer runs every 120 ms and schedules whole bars up to 0.7 s ahead. At most one
// lobby music plays in the page.
import { pageClock } from "../shell/clock";
import { sharedAudioContext } from "./context";
import { createLoop, noteHz } from "./loop";

const BEATS_PER_MINUTE = 76;
const BEATS_PER_BAR = 4;
const STEPS_PER_BAR = 16;
const SCHEDULER_EVERY_MS = 120;
const LOOK_AHEAD_S = 0.7;
const MASTER_LEVEL = 0.1;
const FADE_IN_S = 1.4;
const FADE_OUT_S = 0.9;
const DISCONNECT_AFTER_MS = 2500;
const FIRST_BAR_DELAY_S = 0.15;
const HIGHEST_PARTIAL_HZ = 12_000;

type Chord = readonly number[];
const A: Chord = [53, 57, 60, 64, 65, 69];
const B: Chord = [52, 57, 60, 64, 67, 72];
const C: Chord = [53, 58, 62, 65, 69, 74];
const D: Chord = [52, 55, 60, 64, 67, 72];
const E: Chord = [53, 57, 60, 62, 65, 69];
const F: Chord = [53, 58, 62, 65, 67, 70];

/** (step, note, length in steps) */
export type MelodyNote = readonly [number, number, number];
type MelodyBar = readonly MelodyNote[];

const P1: readonly (readonly [number, Chord])[] = [
  [41, A],
  [45, B],
  [46, C],
  [48, D],
  [38, E],
  [46, C],
  [43, F],
  [48, D],
];
const P2: readonly (readonly [number, Chord])[] = [
  [46, C],
  [45, B],
  [43, F],
  [48, D],
  [41, A],
  [38, E],
  [43, F],
  [48, D],
];

const M1: readonly MelodyBar[] = [
  [
    [0, 72, 8],
    [8, 69, 8],
  ],
  [[0, 67, 16]],
  [
    [0, 69, 8],
    [8, 72, 8],
  ],
  [[0, 74, 16]],
  [
    [0, 77, 8],
    [8, 76, 8],
  ],
  [[0, 74, 16]],
  [
    [0, 72, 8],
    [8, 69, 8],
  ],
  [[0, 67, 16]],
];
const M2: readonly MelodyBar[] = [
  [
    [0, 77, 8],
    [8, 79, 8],
  ],
  [[0, 76, 16]],
  [
    [0, 74, 8],
    [8, 77, 8],
  ],
  [[0, 76, 16]],
  [
    [0, 81, 8],
    [8, 79, 8],
  ],
  [[0, 77, 16]],
  [
    [0, 74, 8],
    [8, 72, 8],
  ],
  [[0, 71, 16]],
];
const M3: readonly MelodyBar[] = [...M1.slice(0, 7), [[0, 65, 16]]];

/** One bar of the piece. */
export interface Bar {
  bass: number;
  chord: Chord;
  mel: MelodyBar;
  /** Play `mel`. */
  melody: boolean;
  /** Add the counter voice an octave under the first melody note. */
  counter: boolean;
  /** Level factor. */
  lvl: number;
  /** Tempo stretch: 1 in tempo, larger is slower. */
  rit: number;
}

const bar = (
  bass: number,
  chord: Chord,
  lvl: number,
  mel: MelodyBar = [],
  { melody = mel.length > 0, counter = false, rit = 1 } = {},
): Bar => ({ bass, chord, mel, melody, counter, lvl, rit });

const phrase = (
  progression: typeof P1,
  melody: readonly MelodyBar[],
  levels: readonly number[],
  counter: boolean,
): Bar[] =>
  progression.map(([bass, chord], i) => bar(bass, chord, levels[i], melody[i], { counter }));

export const lobbyPiece: readonly Bar[] = [
  bar(41, A, 0.5),
  bar(41, A, 0.58),
  bar(38, E, 0.64),
  bar(38, E, 0.7),
  ...phrase(P1, M1, [0.8, 0.82, 0.84, 0.86, 0.88, 0.9, 0.9, 0.88], false),
  ...phrase(P2, M2, [0.92, 0.96, 1, 1.04, 1.1, 1.12, 1.1, 1.04], false),
  ...phrase(P1, M3, [1.15, 1.15, 1.14, 1.12, 1.1, 1.05, 0.98, 0.9], true),
  // The slowing close.
  bar(46, C, 0.8, [[0, 69, 16]], { rit: 1.1 }),
  bar(48, D, 0.72, [[0, 67, 16]], { rit: 1.2 }),
  bar(41, A, 0.62, [[0, 65, 16]], { rit: 1.35 }),
  bar(41, A, 0.5, [], { rit: 1.5 }),
];

/** Which chord note sounds at each of the 16 steps. */
const arpeggioOrder = [0, 1, 2, 3, 4, 5, 4, 3, 1, 2, 3, 4, 5, 4, 3, 2];

/** Piano overtones: (frequency multiple, level weight, decay weight). */
const pianoPartials: readonly (readonly [number, number, number])[] = [
  [1, 1, 1],
  [2.003, 0.42, 0.62],
  [3.008, 0.2, 0.44],
  [4.016, 0.1, 0.32],
  [5.03, 0.05, 0.22],
  [6.05, 0.025, 0.16],
];

/** How long a bar lasts, in seconds. */
export const barSeconds = (b: Bar) => (60 / BEATS_PER_MINUTE) * BEATS_PER_BAR * b.rit;

const hammerNoise = new WeakMap<BaseAudioContext, AudioBuffer>();

/** 0.1 s of white noise, made once per context: the felt of the hammer. */
function hammerBuffer(ctx: BaseAudioContext): AudioBuffer {
  let buffer = hammerNoise.get(ctx);
  if (!buffer) {
    buffer = ctx.createBuffer(1, Math.floor(ctx.sampleRate * 0.1), ctx.sampleRate);
    const data = buffer.getChannelData(0);
    for (let i = 0; i < data.length; i++) data[i] = Math.random() * 2 - 1;
    hammerNoise.set(ctx, buffer);
  }
  return buffer;
}

/** One piano note: decaying sine partials (low notes ring longer) and a short hammer thump. */
export function pianoNote(
  ctx: BaseAudioContext,
  destination: AudioNode,
  frequency: number,
  start: number,
  level: number,
  length: number,
): void {
  const k = length * (frequency < 160 ? 2.4 : frequency < 320 ? 1.7 : frequency < 640 ? 1.15 : 0.8);
  for (const [multiple, levelWeight, decayWeight] of pianoPartials) {
    const f = frequency * multiple;
    if (f > HIGHEST_PARTIAL_HZ) continue;
    const peak = Math.max(level * levelWeight, 0.00012);
    const decay = Math.max(0.12, k * decayWeight);
    const osc = ctx.createOscillator();
    osc.type = "sine";
    osc.frequency.value = f;
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(peak, start + 0.004);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + decay);
    osc.connect(gain);
    gain.connect(destination);
    osc.start(start);
    osc.stop(start + decay + 0.05);
  }
  const hammer = ctx.createBufferSource();
  hammer.buffer = hammerBuffer(ctx);
  const band = ctx.createBiquadFilter();
  band.type = "bandpass";
  band.frequency.value = Math.min(frequency * 3.5, 6000);
  band.Q.value = 0.8;
  const thump = ctx.createGain();
  thump.gain.setValueAtTime(Math.max(level * 0.16, 0.0002), start);
  thump.gain.exponentialRampToValueAtTime(0.0001, start + 0.035);
  hammer.connect(band);
  band.connect(thump);
  thump.connect(destination);
  hammer.start(start);
  hammer.stop(start + 0.08);
}

/** Schedules one whole bar from `start`: bass, its fifth, the arpeggio and the melody. */
export function playBar(
  ctx: BaseAudioContext,
  destination: AudioNode,
  b: Bar,
  start: number,
): void {
  const M = barSeconds(b);
  const s = M / STEPS_PER_BAR;
  const R = b.lvl;
  pianoNote(ctx, destination, noteHz(b.bass), start, 0.5 * R, M);
  pianoNote(ctx, destination, noteHz(b.bass + 7), start + s, 0.22 * R, 0.8 * M);
  for (let i = 0; i < STEPS_PER_BAR; i++) {
    const accent = i % 4 === 0 ? 1.15 : i % 2 === 0 ? 0.95 : 0.8;
    const note = b.chord[arpeggioOrder[i]];
    pianoNote(ctx, destination, noteHz(note), start + i * s, 0.075 * R * accent, 0.55 * M);
  }
  if (b.counter && b.mel.length > 0)
    pianoNote(ctx, destination, noteHz(b.mel[0][1] - 12), start, 0.05 * R, 0.9 * M);
  if (b.melody)
    for (const [step, note, steps] of b.mel)
      pianoNote(ctx, destination, noteHz(note), start + step * s, 0.16 * R, steps * s);
}

// The one lobby music of the page.
const lobbyMusic = createLoop(
  { ...pageClock, context: sharedAudioContext },
  {
    masterLevel: MASTER_LEVEL,
    fadeInS: FADE_IN_S,
    fadeOutS: FADE_OUT_S,
    disconnectAfterMs: DISCONNECT_AFTER_MS,
    firstBarDelayS: FIRST_BAR_DELAY_S,
    lookAheadS: LOOK_AHEAD_S,
    schedulerPeriodMs: SCHEDULER_EVERY_MS,
    playBar: (ctx, out, n, at) => {
      const b = lobbyPiece[n % lobbyPiece.length];
      playBar(ctx, out, b, at);
      return barSeconds(b);
    },
  },
);

/** Stops the lobby music, fading it out over 0.9 s; harmless when none plays. */
export const stopLobbyMusic: () => void = lobbyMusic.stop;

/** Starts the lobby music from its first bar, fading in; returns the function that stops it. */
export const startLobbyMusic: () => () => void = lobbyMusic.start;
