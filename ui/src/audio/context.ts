// The page's one Web Audio context, shared by the lobby's cues, the lobby music and the
// report's music. It is made on first use; without one (no audio device, or a view that
// refuses it) every sound is silently skipped.

let context: AudioContext | null | undefined;

type AudioContextConstructor = new () => AudioContext;

/** The shared context, resumed when suspended (without waiting), or null when there is none. */
export function sharedAudioContext(): AudioContext | null {
  if (context === undefined) {
    try {
      const Ctor = (globalThis as { AudioContext?: AudioContextConstructor }).AudioContext;
      context = Ctor ? new Ctor() : null;
    } catch {
      context = null;
    }
  }
  if (context && context.state === "suspended") context.resume().catch(() => undefined);
  return context;
}

const chains = new WeakMap<BaseAudioContext, AudioNode>();

/** 4,096 points of a curve that passes quiet signals and rounds off loud ones above 0.7. */
export function softClipCurve(): Float32Array<ArrayBuffer> {
  const curve = new Float32Array(4096);
  for (let i = 0; i < curve.length; i++) {
    const x = (i / 4095) * 2 - 1;
    const a = Math.abs(x);
    const y = a <= 0.7 ? a : 0.7 + 0.3 * Math.tanh((a - 0.7) / 0.3);
    curve[i] = Math.sign(x) * y;
  }
  return curve;
}

/**
 * The input every cue plays into: a gain of 4 so the cues carry over the game's own music, then
 * the soft clipper, then the output. Built once per context.
 */
export function cueChain(ctx: BaseAudioContext): AudioNode {
  let input = chains.get(ctx);
  if (!input) {
    const gain = ctx.createGain();
    gain.gain.value = 4;
    const shaper = ctx.createWaveShaper();
    shaper.curve = softClipCurve();
    shaper.oversample = "4x";
    gain.connect(shaper);
    shaper.connect(ctx.destination);
    chains.set(ctx, gain);
    input = gain;
  }
  return input;
}
