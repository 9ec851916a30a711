import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeAudioContext, type FakeGain, type FakeNode } from "./fakeAudio";

// The audio context is made once per page: each test loads the modules afresh.
async function load() {
  vi.resetModules();
  return {
    cues: await import("../../../src/audio/cues"),
    music: await import("../../../src/audio/lobbyMusic"),
    context: await import("../../../src/audio/context"),
  };
}

const audioGlobal = globalThis as { AudioContext?: unknown };

afterEach(() => {
  delete audioGlobal.AudioContext;
  vi.useRealTimers();
});

describe("without an audio context", () => {
  it.each([
    ["no Web Audio at all", undefined],
    [
      "a context that cannot be made",
      class {
        constructor() {
          throw new Error("no audio device");
        }
      },
    ],
  ])("%s: every cue and the music are silent and nothing fails", async (_case, ctor) => {
    if (ctor) audioGlobal.AudioContext = ctor;
    const { cues, music, context } = await load();
    for (const play of Object.values(cues.cues)) expect(() => play()).not.toThrow();
    const stop = music.startLobbyMusic();
    expect(() => stop()).not.toThrow();
    expect(() => music.stopLobbyMusic()).not.toThrow();
    expect(context.sharedAudioContext()).toBeNull();
  });
});

describe("cues", () => {
  let ctx: FakeAudioContext;
  beforeEach(() => {
    audioGlobal.AudioContext = FakeAudioContext;
  });
  const current = (m: Awaited<ReturnType<typeof load>>) =>
    m.context.sharedAudioContext() as unknown as FakeAudioContext;

  it("share one context, resumed when suspended, and one gain-and-clipper chain", async () => {
    const m = await load();
    FakeAudioContext.made = 0;
    m.cues.cueGo();
    m.cues.cueTick();
    ctx = current(m);
    expect(FakeAudioContext.made).toBe(1);
    expect(ctx.resumed).toBeGreaterThan(0);
    const shapers = ctx.nodes.filter((n) => n.kind === "shaper");
    expect(shapers).toHaveLength(1);
    const [shaper] = shapers as (FakeNode & { oversample: string; curve: Float32Array })[];
    expect(shaper.oversample).toBe("4x");
    expect(shaper.connections).toEqual([ctx.destination]);
    const chainGain = ctx.nodes.find((n) => n.connections.includes(shaper)) as FakeGain;
    expect(chainGain.gain.value).toBe(4);
  });

  it("the soft clipper passes quiet signals and rounds off loud ones", async () => {
    const { context } = await load();
    const curve = context.softClipCurve();
    expect(curve).toHaveLength(4096);
    const at = (x: number) => curve[Math.round(((x + 1) / 2) * 4095)];
    expect(at(0.5)).toBeCloseTo(0.5, 2);
    expect(at(-0.6)).toBeCloseTo(-0.6, 2);
    expect(at(1)).toBeCloseTo(0.7 + 0.3 * Math.tanh(1), 5);
    expect(at(-1)).toBeCloseTo(-(0.7 + 0.3 * Math.tanh(1)), 5);
  });

  it("cueGo plays two tones with their overtones, shorter than the fundamental", async () => {
    const m = await load();
    ctx = current(m);
    ctx.currentTime = 10;
    m.cues.cueGo();
    const oscillators = ctx
      .oscillators()
      .map((o) => [o.frequency.value, o.startedAt, Number(o.stoppedAt!.toFixed(4))]);
    expect(oscillators).toEqual([
      [660, 10, 10.18],
      [1320, 10, Number((10 + 0.72 * 0.16 + 0.02).toFixed(4))],
      [1980, 10, Number((10 + 0.72 * 0.16 + 0.02).toFixed(4))],
      [990, 10.11, 10.47],
      [1980, 10.11, Number((10.11 + 0.72 * 0.34 + 0.02).toFixed(4))],
      [2970, 10.11, Number((10.11 + 0.72 * 0.34 + 0.02).toFixed(4))],
    ]);
    // The first tone's octave: quick rise to level × weight, fall at 0.72 of the duration.
    const chain = ctx.nodes[0];
    const toneGains = ctx.nodes.filter(
      (n) => n.kind === "gain" && n.connections.includes(chain),
    ) as FakeGain[];
    expect(toneGains).toHaveLength(6);
    const [set, rise, fall] = toneGains[1].gain.events;
    expect(set).toEqual(["set", 0.0001, 10]);
    expect(rise[0]).toBe("exp");
    expect(rise[1]).toBeCloseTo(0.13 * 0.3, 10);
    expect(rise[2]).toBeCloseTo(10.012, 10);
    expect(fall[1]).toBe(0.0001);
    expect(fall[2]).toBeCloseTo(10 + 0.72 * 0.16, 10);
  });

  it("cueTick is one plain tone; cueChirp sweeps down", async () => {
    const m = await load();
    ctx = current(m);
    m.cues.cueTick();
    expect(ctx.oscillators().map((o) => o.frequency.value)).toEqual([880]);
    m.cues.cueChirp();
    const chirp = ctx.oscillators()[1];
    expect(chirp.frequency.events).toEqual([
      ["set", 1180, 0],
      ["exp", 560, 0.075],
    ]);
    expect(chirp.stoppedAt).toBe(0.16);
  });
});

describe("the lobby music", () => {
  beforeEach(() => {
    audioGlobal.AudioContext = FakeAudioContext;
    vi.useFakeTimers();
  });

  it("lasts 240/76 s a bar in tempo and 33.15 bar lengths a pass", async () => {
    const { music } = await load();
    const inTempo = 240 / 76;
    expect(music.barSeconds(music.lobbyPiece[0])).toBeCloseTo(inTempo, 10);
    expect(music.lobbyPiece).toHaveLength(32);
    expect(music.barSeconds(music.lobbyPiece[31])).toBeCloseTo(1.5 * inTempo, 10);
    const pass = music.lobbyPiece.reduce((t, b) => t + music.barSeconds(b), 0);
    expect(pass / inTempo).toBeCloseTo(33.15, 10);
  });

  it("leaves out piano partials above 12 kHz", async () => {
    const m = await load();
    const ctx = m.context.sharedAudioContext() as unknown as FakeAudioContext;
    m.music.pianoNote(ctx as never, ctx.destination as never, 3000, 0, 0.5, 1);
    expect(ctx.oscillators().map((o) => Math.round(o.frequency.value))).toEqual([3000, 6009, 9024]);
    expect(ctx.nodes.filter((n) => n.kind === "buffer")).toHaveLength(1);
  });

  it("schedules bars only up to 0.7 s ahead, and one music at most", async () => {
    const m = await load();
    const ctx = m.context.sharedAudioContext() as unknown as FakeAudioContext;
    const masters = () =>
      ctx.nodes.filter((n) => n.kind === "gain" && n.connections.includes(ctx.destination));
    m.music.startLobbyMusic();
    const firstBar = ctx.oscillators().length;
    expect(firstBar).toBeGreaterThan(0);
    // The first bar starts 0.15 s in; the next lies beyond the look-ahead.
    expect(Math.min(...ctx.oscillators().map((o) => o.startedAt!))).toBeCloseTo(0.15, 10);
    vi.advanceTimersByTime(1200);
    expect(ctx.oscillators()).toHaveLength(firstBar);
    ctx.currentTime = 2.8;
    vi.advanceTimersByTime(120);
    expect(ctx.oscillators().length).toBeGreaterThan(firstBar);

    const [first] = masters() as FakeGain[];
    m.music.startLobbyMusic();
    expect(masters()).toHaveLength(2);
    expect(first.gain.events.slice(-3)).toEqual([
      ["cancel", 2.8],
      ["set", 0.0001, 2.8],
      ["exp", 0.0001, 2.8 + 0.9],
    ]);
    vi.advanceTimersByTime(2500);
    expect(first.disconnected).toBe(true);
    // Only the second music's scheduler still adds bars.
    const before = ctx.oscillators().filter((o) => o.connections.length > 0).length;
    ctx.currentTime = 100;
    vi.advanceTimersByTime(120);
    const added = ctx.oscillators().slice(before);
    const second = masters()[1];
    const gains = new Set(ctx.nodes.filter((n) => n.connections.includes(second)));
    expect(added.every((o) => gains.has(o.connections[0] as FakeNode))).toBe(true);
    m.music.stopLobbyMusic();
    const count = ctx.oscillators().length;
    ctx.currentTime = 200;
    vi.advanceTimersByTime(1000);
    expect(ctx.oscillators()).toHaveLength(count);
  });
});
