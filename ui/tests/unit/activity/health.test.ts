import { describe, expect, it } from "vitest";
import {
  battleShare,
  isHealthy,
  isSlow,
  mainCause,
  reasonRows,
  startGauge,
} from "../../../src/activity/health";
import { formatSplit } from "../../../src/activity/split";
import type { LobbyStats } from "../../../src/activity/stats";

describe("the lobby's health", () => {
  it.each<[LobbyStats["startSeconds"], { fill: number; marker: number }]>([
    [undefined, { fill: 0, marker: 0 }],
    [{}, { fill: 0, marker: 0 }],
    [
      { median: 15, p90: 45 },
      { fill: 25, marker: 75 },
    ],
    [
      { median: 90, p90: 600 },
      { fill: 100, marker: 100 },
    ],
    [
      { median: -30, p90: 30 },
      { fill: 0, marker: 50 },
    ],
  ])("the start gauge of %j", (start, gauge) => {
    expect(startGauge(start)).toEqual(gauge);
  });

  it.each<[number, boolean]>([
    [20, true],
    [20.5, false],
    [0, true],
  ])("a median of %d is healthy: %s", (median, healthy) => {
    expect(isHealthy(median)).toBe(healthy);
  });

  it.each<[number | undefined, boolean]>([
    [31, true],
    [30, false],
    [undefined, false],
  ])("a format whose p90 is %s is slow: %s", (p90, slow) => {
    expect(isSlow({ name: "Standard", p90 })).toBe(slow);
  });

  it.each<[LobbyStats["totals"], string]>([
    [undefined, "—"],
    [{ matches: 0, completed: 0 }, "—"],
    [{ matches: 200 }, "—"],
    [{ completed: 3 }, "—"],
    [{ matches: 200, completed: 173 }, "87%"],
    [{ matches: 3, completed: 0 }, "0%"],
  ])("the share of %j that started is %s", (totals, share) => {
    expect(battleShare(totals)).toBe(share);
  });

  it("draws reasons against the largest count, in the published order", () => {
    expect(
      reasonRows([
        { reason: "Desync", count: 10 },
        { reason: "Opponent left", count: 40 },
        { reason: "Unknown" },
        { reason: "Confused publisher", count: -5 },
      ]).map((r) => r.width),
    ).toEqual([25, 100, 0, 0]);
    expect(reasonRows([{ reason: "None yet", count: 0 }])[0].width).toBe(0);
  });

  it.each<[string, LobbyStats["reasons"] & object, string | null]>([
    ["no counts", [{ reason: "Desync", count: 0 }, { reason: "Left" }], null],
    [
      "the first reason, lower-cased, with its share",
      [
        { reason: "Opponent NEVER opened the game", count: 13 },
        { reason: "Desync", count: 7 },
      ],
      "65% of them come down to one cause — opponent never opened the game",
    ],
    [
      "the first reason even when it is not the largest",
      [
        { reason: "Desync", count: 1 },
        { reason: "Left", count: 3 },
      ],
      "25% of them come down to one cause — desync",
    ],
  ])("the main cause with %s", (_, reasons, line) => {
    expect(mainCause(reasons)).toBe(line);
  });
});

describe("the format split", () => {
  it("colours formats from the bright end and runs out after five", () => {
    const { total, parts } = formatSplit(
      ["A", "B", "C", "D", "E", "F"].map((name, i) => ({ name, count: (i + 1) * 10 })),
    );
    expect(total).toBe(210);
    expect(parts.map((p) => p.colour)).toEqual([
      "#f7cd77",
      "#d6a64d",
      "#b1863b",
      "#8a6b37",
      "#61522f",
      null,
    ]);
    expect(parts.map((p) => p.percent)).toEqual([5, 10, 14, 19, 24, 29]);
  });

  it.each([
    ["no formats", []],
    ["only zero counts", [{ name: "Standard", count: 0 }]],
    ["counts missing", [{ name: "Standard" }]],
    [
      "counts that cancel out",
      [
        { name: "A", count: 5 },
        { name: "B", count: -5 },
      ],
    ],
  ])("draws nothing with %s", (_, formats) => {
    expect(formatSplit(formats).parts).toEqual([]);
  });

  it("gives a missing count no width but keeps the entry", () => {
    const { parts } = formatSplit([{ name: "Standard", count: 4 }, { name: "Odd" }]);
    expect(parts.map((p) => [p.name, p.share, p.percent])).toEqual([
      ["Standard", 100, 100],
      ["Odd", 0, 0],
    ]);
  });
});
