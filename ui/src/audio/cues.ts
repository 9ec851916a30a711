// Short synthesised cues that call the player back from the game's window: a challenge, a found
// match, the countdown, "Go!", the host's deadline and a chat line. Each plays at once and is
// silent when the page has no audio context. The callers decide whether sounds are on.
import { cueChain, sharedAudioContext } from "./context";

/** Overtones of a cue tone: (frequency multiple, level weight). */
const cuePartials: readonly (readonly [number, number])[] = [
  [1, 1],
  [2, 0.3],
  [3, 0.14],
];

/**
 * One tone into the cue chain: a quick rise and an exponential fall, with its overtones cut
 * shorter than the fundamental. `start` is on the audio clock, in seconds.
 */
export function playTone(
  frequency: number,
  start: number,
  duration: number,
  level: number,
  type: OscillatorType = "sine",
  partials = true,
): void {
  const ctx = sharedAudioContext();
  if (!ctx) return;
  const chain = cueChain(ctx);
  for (const [multiple, weight] of partials ? cuePartials : cuePartials.slice(0, 1)) {
    const length = multiple === 1 ? duration : 0.72 * duration;
    const osc = ctx.createOscillator();
    osc.type = type;
    osc.frequency.value = frequency * multiple;
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(Math.max(level * weight, 0.0002), start + 0.012);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + length);
    osc.connect(gain);
    gain.connect(chain);
    osc.start(start);
    osc.stop(start + length + 0.02);
  }
}

/** A tone of a cue: (offset from now in s, frequency in Hz, duration in s, level). */
type CueTone = readonly [number, number, number, number];

function playCue(tones: readonly CueTone[], partials = true): void {
  const ctx = sharedAudioContext();
  if (!ctx) return;
  const now = ctx.currentTime;
  for (const [offset, frequency, duration, level] of tones)
    playTone(frequency, now + offset, duration, level, "sine", partials);
}

/** The match countdown steps to 5, 4, 3, 2 or 1. */
export const cueTick = () => playCue([[0, 880, 0.09, 0.06]], false);

/** The countdown reaches 0, and the sample of the Sounds switch. */
export const cueGo = () =>
  playCue([
    [0, 660, 0.16, 0.13],
    [0.11, 990, 0.34, 0.15],
  ]);

/** A map vote opens, a match with a countdown is found, a standby begins. */
export const cueFound = () =>
  playCue([
    [0, 700, 0.11, 0.1],
    [0.16, 700, 0.16, 0.1],
  ]);

/** A challenge arrived. */
export const cueChallenge = () =>
  playCue([
    [0, 760, 0.14, 0.09],
    [0.13, 570, 0.26, 0.09],
  ]);

/** The host's opponent is waiting. */
export const cueHurry = () =>
  playCue([
    [0, 784, 0.13, 0.14],
    [0.15, 588, 0.13, 0.14],
    [0.3, 784, 0.2, 0.14],
  ]);

/** A chat line from the partner: a quick downward sweep. */
export function cueChirp(): void {
  const ctx = sharedAudioContext();
  if (!ctx) return;
  const now = ctx.currentTime;
  const osc = ctx.createOscillator();
  osc.type = "sine";
  osc.frequency.setValueAtTime(1180, now);
  osc.frequency.exponentialRampToValueAtTime(560, now + 0.075);
  const gain = ctx.createGain();
  gain.gain.setValueAtTime(0.0001, now);
  gain.gain.exponentialRampToValueAtTime(0.18, now + 0.006);
  gain.gain.exponentialRampToValueAtTime(0.0001, now + 0.13);
  osc.connect(gain);
  gain.connect(cueChain(ctx));
  osc.start(now);
  osc.stop(now + 0.16);
}

export const cues = { cueTick, cueGo, cueFound, cueChallenge, cueHurry, cueChirp } as const;

export type CueName = keyof typeof cues;

export function playCueNamed(name: CueName): void {
  cues[name]();
}
