// A recording stand-in for the Web Audio API: every node made, every connection and every
// scheduled value, so tests can read what a cue or a bar would play. The clock moves only when
// a test moves it.

export type ParamEvent = [string, number, number?];

export class FakeParam {
  events: ParamEvent[] = [];
  constructor(public value = 0) {}
  setValueAtTime(v: number, t: number) {
    this.events.push(["set", v, t]);
    this.value = v;
  }
  exponentialRampToValueAtTime(v: number, t: number) {
    this.events.push(["exp", v, t]);
  }
  cancelScheduledValues(t: number) {
    this.events.push(["cancel", t]);
  }
}

export class FakeNode {
  connections: unknown[] = [];
  disconnected = false;
  constructor(
    readonly kind: string,
    readonly context: FakeAudioContext,
  ) {
    context.nodes.push(this);
  }
  connect(to: unknown) {
    this.connections.push(to);
    return to;
  }
  /** Throws when already disconnected, so callers' guards against that are exercised. */
  disconnect() {
    if (this.disconnected) throw new Error("not connected");
    this.disconnected = true;
  }
}

export class FakeSource extends FakeNode {
  frequency = new FakeParam();
  detune = new FakeParam();
  type = "";
  buffer: unknown = null;
  startedAt: number | null = null;
  stoppedAt: number | null = null;
  start(t: number) {
    this.startedAt = t;
  }
  stop(t: number) {
    this.stoppedAt = t;
  }
}

export type FakeGain = FakeNode & { gain: FakeParam };
export type FakeFilter = FakeNode & { type: string; frequency: FakeParam; Q: FakeParam };

export class FakeAudioContext {
  static made = 0;
  nodes: FakeNode[] = [];
  currentTime = 0;
  sampleRate = 48_000;
  state = "suspended";
  resumed = 0;
  destination = { kind: "destination" };
  constructor() {
    FakeAudioContext.made += 1;
  }
  resume() {
    this.resumed += 1;
    return Promise.resolve();
  }
  createOscillator() {
    return new FakeSource("oscillator", this);
  }
  createBufferSource() {
    return new FakeSource("buffer", this);
  }
  createGain(): FakeGain {
    return Object.assign(new FakeNode("gain", this), { gain: new FakeParam() });
  }
  createWaveShaper() {
    return Object.assign(new FakeNode("shaper", this), { curve: null, oversample: "none" });
  }
  createBiquadFilter(): FakeFilter {
    return Object.assign(new FakeNode("filter", this), {
      type: "",
      frequency: new FakeParam(),
      Q: new FakeParam(),
    });
  }
  createBuffer(channels: number, length: number, sampleRate: number) {
    const data = new Float32Array(length);
    return { numberOfChannels: channels, length, sampleRate, getChannelData: () => data };
  }
  oscillators() {
    return this.nodes.filter((n): n is FakeSource => n.kind === "oscillator");
  }
  gains() {
    return this.nodes.filter((n): n is FakeGain => n.kind === "gain");
  }
  filters() {
    return this.nodes.filter((n): n is FakeFilter => n.kind === "filter");
  }
  asContext() {
    return this as unknown as AudioContext;
  }
}
