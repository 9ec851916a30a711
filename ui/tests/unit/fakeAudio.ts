// A recording stand-in for Web Audio: nodes remember their settings, connections and the
// automation calls on their parameters, and the clock moves only when a test moves it.

export interface ParamCall {
  op: "set" | "exp" | "cancel";
  value?: number;
  at: number;
}

export class FakeParam {
  value: number;
  calls: ParamCall[] = [];
  constructor(value = 0) {
    this.value = value;
  }
  setValueAtTime(value: number, at: number) {
    this.calls.push({ op: "set", value, at });
    return this;
  }
  exponentialRampToValueAtTime(value: number, at: number) {
    this.calls.push({ op: "exp", value, at });
    return this;
  }
  cancelScheduledValues(at: number) {
    this.calls.push({ op: "cancel", at });
    return this;
  }
}

export class FakeNode {
  outputs: unknown[] = [];
  disconnected = false;
  constructor(readonly kind: string) {}
  connect<T>(target: T): T {
    this.outputs.push(target);
    return target;
  }
  disconnect() {
    if (this.disconnected) throw new Error("not connected");
    this.disconnected = true;
  }
}

export class FakeGain extends FakeNode {
  gain = new FakeParam(1);
  constructor() {
    super("gain");
  }
}

export class FakeOscillator extends FakeNode {
  type = "sine";
  frequency = new FakeParam(440);
  detune = new FakeParam(0);
  startAt: number | null = null;
  stopAt: number | null = null;
  constructor() {
    super("oscillator");
  }
  start(at: number) {
    this.startAt = at;
  }
  stop(at: number) {
    this.stopAt = at;
  }
}

export class FakeFilter extends FakeNode {
  type = "lowpass";
  frequency = new FakeParam(350);
  Q = new FakeParam(1);
  constructor() {
    super("filter");
  }
}

export class FakeAudioContext {
  currentTime = 0;
  destination = new FakeNode("destination");
  gains: FakeGain[] = [];
  oscillators: FakeOscillator[] = [];
  filters: FakeFilter[] = [];
  createGain() {
    const node = new FakeGain();
    this.gains.push(node);
    return node;
  }
  createOscillator() {
    const node = new FakeOscillator();
    this.oscillators.push(node);
    return node;
  }
  createBiquadFilter() {
    const node = new FakeFilter();
    this.filters.push(node);
    return node;
  }
  asContext() {
    return this as unknown as AudioContext;
  }
}
