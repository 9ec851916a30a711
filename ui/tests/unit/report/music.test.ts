import { beforeEach, describe, expect, it } from "vitest";
import {
  BAR_S,
  BEAT_S,
  createReportMusic,
  reportBar,
  reportChords,
} from "../../../src/report/music";
import { noteHz, type Music } from "../../../src/audio/loop";
import { FakeAudioContext, type FakeGain } from "../audio/fakeAudio";

/** Timers that run only when the test says so. */
function manualTimers() {
  let next = 1;
  const intervals = new Map<number, () => void>();
  const timeouts = new Map<number, { fn: () => void; ms: number }>();
  return {
    intervals,
    timeouts,
    setInterval: (fn: () => void) => (intervals.set(next, fn), next++),
    clearInterval: (id: number) => void intervals.delete(id),
    setTimeout: (fn: () => void, ms: number) => (timeouts.set(next, { fn, ms }), next++),
    tick: () => [...intervals.values()].forEach((fn) => fn()),
  };
}

describe("the bars", () => {
  it("turns MIDI numbers into frequencies", () => {
    expect(noteHz(69)).toBe(440);
    expect(noteHz(57)).toBeCloseTo(220, 9);
    expect(noteHz(38)).toBeCloseTo(73.416, 3);
  });

  it("plays the bass, three raised chord pads, eight arpeggio notes and the melody", () => {
    const bar1 = reportBar(1);
    expect(bar1.filter((n) => n.voice === "pad").map((n) => n.note)).toEqual([46, 58, 62, 65, 65]);
    const [bass] = bar1;
    const melody = bar1.at(-1);
    expect(bass).toEqual({
      voice: "pad",
      note: 46,
      start: 0,
      length: BAR_S,
      level: 0.5,
      attack: 0.25,
    });
    expect(melody).toEqual({
      voice: "pad",
      note: 65,
      start: BEAT_S / 2,
      length: BAR_S - BEAT_S / 2,
      level: 0.11,
      attack: 0.35,
    });
    const arp = bar1.filter((n) => n.voice === "arp");
    expect(arp.map((n) => n.note)).toEqual([46, 50, 53, 58, 53, 58, 50, 46]);
    expect(arp.map((n) => n.start)).toEqual([0, 1, 2, 3, 4, 5, 6, 7].map((k) => (k * BEAT_S) / 2));
    expect(new Set(arp.map((n) => n.level))).toEqual(new Set([0.13]));
  });

  it("leaves the melody out of the first bar and cycles the eight chords", () => {
    expect(reportBar(0)).toHaveLength(12);
    expect(reportBar(1)).toHaveLength(13);
    expect(reportBar(8)).toEqual(reportBar(0));
    expect(reportBar(15)).toEqual(reportBar(7));
    expect(reportChords).toHaveLength(8);
  });

  it("lasts four beats at 66 a minute", () => expect(BAR_S).toBeCloseTo(240 / 66, 12));
});

describe("the loop", () => {
  let ctx: FakeAudioContext;
  let timers: ReturnType<typeof manualTimers>;
  let music: Music;
  const master = () => ctx.gains()[0];

  beforeEach(() => {
    ctx = new FakeAudioContext();
    ctx.currentTime = 10;
    timers = manualTimers();
    music = createReportMusic({ context: () => ctx.asContext(), ...timers });
  });

  it("fades a master in straight to the output and schedules the first bar at once", () => {
    music.start();
    expect(master().connections).toEqual([ctx.destination]);
    expect(master().gain.events).toEqual([
      ["set", 0.0001, 10],
      ["exp", 0.085, 11.2],
    ]);
    // Bar 0: one bass and three chord pads of two oscillators each, eight arpeggio notes.
    expect(ctx.oscillators()).toHaveLength(4 * 2 + 8);
    expect(Math.min(...ctx.oscillators().map((o) => o.startedAt!))).toBeCloseTo(10.15, 9);
    expect(timers.intervals.size).toBe(1);
  });

  it("schedules each bar once it starts less than half a second ahead", () => {
    music.start();
    const bar1At = 10.15 + BAR_S;
    ctx.currentTime = bar1At - 0.5 - 0.01;
    timers.tick();
    expect(ctx.oscillators()).toHaveLength(16);
    ctx.currentTime = bar1At - 0.49;
    timers.tick();
    timers.tick();
    expect(ctx.oscillators()).toHaveLength(16 + 4 * 2 + 8 + 2);
    const melody = ctx.oscillators().slice(-2);
    expect(melody.map((o) => o.startedAt)).toEqual([bar1At + BEAT_S / 2, bar1At + BEAT_S / 2]);
  });

  it("shapes a pad: detuned triangles through a low-pass into its envelope", () => {
    music.start();
    const [a, b] = ctx.oscillators();
    expect([a.type, b.type, a.detune.value, b.detune.value]).toEqual([
      "triangle",
      "triangle",
      -6,
      6,
    ]);
    expect(a.frequency.value).toBeCloseTo(noteHz(38), 9);
    expect(a.stoppedAt).toBeCloseTo(10.15 + BAR_S + 0.1, 9);
    const filter = ctx.filters()[0];
    expect(filter.frequency.value).toBeCloseTo(3.2 * noteHz(38), 9);
    const envelope = (filter.connections[0] as FakeGain).gain.events;
    expect(envelope.map(([op]) => op)).toEqual(["set", "exp", "set", "exp"]);
    expect(envelope[1][1]).toBe(0.5);
    expect(envelope[1][2]).toBeCloseTo(10.4, 9);
    expect(envelope[2][2]).toBeCloseTo(10.15 + BAR_S - 0.4, 9);
    expect(envelope[3][1]).toBe(0.0001);
  });

  it("shapes an arpeggio note: a sawtooth with a quick rise and a long fall", () => {
    music.start();
    const saw = ctx.oscillators().filter((o) => o.type === "sawtooth");
    expect(saw).toHaveLength(8);
    expect(saw[1].startedAt).toBeCloseTo(10.15 + BEAT_S / 2, 9);
    expect(saw[1].stoppedAt).toBeCloseTo(10.15 + BEAT_S / 2 + 1.2, 9);
    const filter = saw[1].connections[0] as {
      frequency: { value: number };
      Q: { value: number };
      connections: FakeGain[];
    };
    expect(filter.Q.value).toBe(0.7);
    expect(filter.frequency.value).toBeCloseTo(4.5 * noteHz(53), 9);
    expect(filter.connections[0].gain.events.map(([op, value]) => [op, value])).toEqual([
      ["set", 0.0001],
      ["exp", 0.13],
      ["exp", 0.0001],
    ]);
  });

  it("on stop fades out over half a second, schedules nothing more and disconnects later", () => {
    const stop = music.start();
    ctx.currentTime = 12;
    master().gain.value = 0.05;
    stop();
    expect(master().gain.events.slice(2)).toEqual([
      ["cancel", 12],
      ["set", 0.05, 12],
      ["exp", 0.0001, 12.5],
    ]);
    expect(timers.intervals.size).toBe(0);
    const [pending] = timers.timeouts.values();
    expect(pending.ms).toBe(900);
    expect(master().disconnected).toBe(false);
    pending.fn();
    expect(master().disconnected).toBe(true);
    // A second stop is harmless and a failing disconnect is ignored.
    music.stop();
    expect(() => pending.fn()).not.toThrow();
  });

  it("holds the fade above silence when the master is quieter than the floor", () => {
    music.start();
    master().gain.value = 0;
    music.stop();
    expect(master().gain.events[3]).toEqual(["set", 0.0001, 10]);
  });

  it("keeps one loop when started twice: the first fades out", () => {
    music.start();
    music.start();
    expect(ctx.gains().filter((g) => g.connections[0] === ctx.destination)).toHaveLength(2);
    expect(master().gain.events.at(-1)).toEqual(["exp", 0.0001, 10.5]);
    expect(timers.intervals.size).toBe(1);
  });

  it("does nothing without an audio context", () => {
    const silent = createReportMusic({ context: () => null, ...timers });
    const stop = silent.start();
    expect(timers.intervals.size).toBe(0);
    expect(() => stop()).not.toThrow();
  });
});
