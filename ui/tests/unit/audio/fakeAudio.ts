// A recording stand-in for the Web Audio API: every node made, every connection and every
// scheduled value, so tests can read what a cue or a bar would play.

export type ParamEvent = [string, number, number?];

export class FakeParam {
  value = 0;
  events: ParamEvent[] = [];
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
  disconnect() {
    this.disconnected = true;
  }
}

export class FakeSource extends FakeNode {
  frequency = new FakeParam();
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
  createGain() {
    return Object.assign(new FakeNode("gain", this), { gain: new FakeParam() });
  }
  createWaveShaper() {
    return Object.assign(new FakeNode("shaper", this), { curve: null, oversample: "none" });
  }
  createBiquadFilter() {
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
}
