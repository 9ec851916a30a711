import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { busyLines, rotateFlavor, shuffled } from "../../src/app/busyFlavor";

const sequence = (values: number[]) => {
  let i = 0;
  return () => values[i++];
};

describe("the busy flavour shuffle", () => {
  it("swaps each position from the last down with a drawn one at or before it", () => {
    // i=3 draws floor(0.5*4)=2: a b d c; i=2 draws floor(0*3)=0: d b a c; i=1 draws 1: no swap.
    expect(shuffled(["a", "b", "c", "d"], sequence([0.5, 0, 0.99]))).toEqual(["d", "b", "a", "c"]);
  });

  it("draws every order of three lines equally often over an even grid of draws", () => {
    const counts = new Map<string, number>();
    for (const first of [0, 1 / 3, 2 / 3])
      for (const second of [0, 0.5]) {
        const order = shuffled(["x", "y", "z"], sequence([first, second])).join("");
        counts.set(order, (counts.get(order) ?? 0) + 1);
      }
    expect(counts.size).toBe(6);
    expect([...counts.values()]).toEqual([1, 1, 1, 1, 1, 1]);
  });

  it("keeps every line once and leaves the stored order alone", () => {
    const copy = shuffled(busyLines, Math.random);
    expect([...copy].sort()).toEqual([...busyLines].sort());
    expect(busyLines).toHaveLength(15);
    expect(busyLines[0]).toBe("Recruiting mercenaries at the tavern…");
  });

  it("stays inside the list when the source returns a value close to one", () => {
    expect(shuffled([1, 2, 3], () => 0.9999999999999999)).toEqual([1, 2, 3]);
  });
});

describe("the busy flavour rotation", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it("shows nothing for 1.6 s, then a line every 2.8 s, starting over after the last", () => {
    const shown: number[] = [];
    const stop = rotateFlavor(3, (i) => shown.push(i));
    vi.advanceTimersByTime(1599);
    expect(shown).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(shown).toEqual([0]);
    vi.advanceTimersByTime(3 * 2800);
    expect(shown).toEqual([0, 1, 2, 0]);
    stop();
    vi.advanceTimersByTime(10 * 2800);
    expect(shown).toEqual([0, 1, 2, 0]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stopped during the first wait shows nothing at all", () => {
    const shown: number[] = [];
    rotateFlavor(15, (i) => shown.push(i))();
    vi.advanceTimersByTime(60_000);
    expect(shown).toEqual([]);
  });
});
