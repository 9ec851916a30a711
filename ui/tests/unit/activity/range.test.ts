import { describe, expect, it } from "vitest";
import {
  hasSomethingToShow,
  matchesIn,
  olderBuildNote,
  pickSeries,
  rangeTileLabel,
  rangeWindow,
} from "../../../src/activity/range";
import type { LobbyStats } from "../../../src/activity/stats";
import { dayMs, hourMs, inZone, local, point, series } from "./helpers";

inZone();

describe("the range window", () => {
  const now = Date.UTC(2024, 2, 8, 15, 30);
  it.each<[string, number]>([
    ["24h", 1],
    ["7d", 7],
    ["30d", 30],
    ["90d", 90],
    ["1y", 365],
    ["last-week", 7],
    ["", 7],
  ])("%j reaches back %i days from now", (id, days) => {
    expect(rangeWindow(id, "2020-01-01", "2020-01-02", now)).toEqual({
      start: now - days * dayMs,
      end: now,
    });
  });

  it("all time starts at the epoch", () => {
    expect(rangeWindow("all", "", "", now)).toEqual({ start: 0, end: now });
  });

  it.each<[string, string, string, () => { start: number; end: number }]>([
    ["both dates empty: the last 7 days", "", "", () => ({ start: now - 7 * dayMs, end: now })],
    [
      "whole local days, both ends included",
      "2024-03-01",
      "2024-03-03",
      () => ({ start: local(2024, 3, 1), end: local(2024, 3, 3, 23, 59) + 59_000 }),
    ],
    [
      "To before From is swapped",
      "2024-03-03",
      "2024-03-01",
      () => ({ start: local(2024, 3, 1, 23, 59) + 59_000, end: local(2024, 3, 3) }),
    ],
    ["only From: up to now", "2024-03-05", "", () => ({ start: local(2024, 3, 5), end: now })],
    [
      "only To: from 7 days before now",
      "",
      "2024-03-10",
      () => ({ start: now - 7 * dayMs, end: local(2024, 3, 10, 23, 59) + 59_000 }),
    ],
    [
      "an impossible date counts as empty",
      "2024-02-31",
      "03/05/2024",
      () => ({ start: now - 7 * dayMs, end: now }),
    ],
    [
      "a year below 100 is that year, not the 1900s",
      "0050-06-01",
      "",
      () => {
        const d = new Date(2000, 5, 1);
        d.setFullYear(50);
        return { start: d.getTime(), end: now };
      },
    ],
  ])("custom: %s", (_, from, to, expected) => {
    expect(rangeWindow("custom", from, to, now)).toEqual(expected());
  });

  it.each([
    ["7d", "7 days"],
    ["all", "All time"],
    ["custom", "in range"],
    ["bogus", "7 days"],
  ])("the matches tile names %s %j", (id, label) => {
    expect(rangeTileLabel(id)).toBe(label);
  });
});

describe("choosing the series to chart", () => {
  const now = local(2024, 3, 30, 12);
  const hourlyFrom = (start: number) =>
    series(start, Math.floor((now - start) / hourMs) + 1, hourMs);
  const dailyFrom = (start: number) => series(start, Math.floor((now - start) / dayMs) + 1, dayMs);
  const months = [local(2023, 11, 1), local(2023, 12, 1), local(2024, 1, 1), local(2024, 2, 1)].map(
    (t) => point(t, 5, 2),
  );
  const describeChoice = (doc: LobbyStats, start: number, end = now) => {
    const { points, grain } = pickSeries(doc, start, end);
    return `${grain} ×${points.length}`;
  };

  it.each<[string, LobbyStats, number, string]>([
    [
      "7 days with hourly points reaching back to within a day of the start: hourly",
      { hourly: hourlyFrom(now - 7 * dayMs + 20 * hourMs), daily: dailyFrom(now - 60 * dayMs) },
      now - 7 * dayMs,
      "hour ×149",
    ],
    [
      "hourly points starting three days late: daily, as the daily series reaches back",
      { hourly: hourlyFrom(now - 4 * dayMs), daily: dailyFrom(now - 60 * dayMs) },
      now - 7 * dayMs,
      "day ×8",
    ],
    [
      "30 days with complete hourly and daily series: daily (hourly only up to 16 days)",
      { hourly: hourlyFrom(now - 40 * dayMs), daily: dailyFrom(now - 60 * dayMs) },
      now - 30 * dayMs,
      "day ×31",
    ],
    [
      "16 days exactly still charts hourly points",
      { hourly: hourlyFrom(now - 20 * dayMs), daily: dailyFrom(now - 60 * dayMs) },
      now - 16 * dayMs,
      "hour ×385",
    ],
    [
      "all time: monthly points when there are two or more",
      { hourly: hourlyFrom(now - 2 * dayMs), daily: dailyFrom(now - 60 * dayMs), monthly: months },
      0,
      "month ×4",
    ],
    [
      "all time with one monthly point: hourly ones",
      {
        hourly: hourlyFrom(now - 2 * dayMs),
        daily: dailyFrom(now - 60 * dayMs),
        monthly: months.slice(0, 1),
      },
      0,
      "hour ×49",
    ],
    [
      "all time with neither monthly nor hourly points: daily ones",
      { hourly: hourlyFrom(now).slice(0, 1), daily: dailyFrom(now - 60 * dayMs) },
      0,
      "day ×61",
    ],
    ["nothing anywhere: no monthly points", {}, now - 7 * dayMs, "month ×0"],
    [
      "one point in range: the monthly points, empty",
      { hourly: [point(now - hourMs, 3)] },
      now - 7 * dayMs,
      "month ×0",
    ],
    [
      "the ends of the window are both included",
      { hourly: [point(now - 7 * dayMs, 1), point(now, 1)] },
      now - 7 * dayMs,
      "hour ×2",
    ],
    [
      "points out of order still cover by their earliest",
      { hourly: [point(now, 1), point(now - 7 * dayMs + hourMs, 1), point(now - dayMs, 1)] },
      now - 7 * dayMs,
      "hour ×3",
    ],
  ])("%s", (_, doc, start, expected) => {
    expect(describeChoice(doc, start)).toBe(expected);
  });

  it("charts the kept points in list order", () => {
    const hourly = [point(now - 2 * hourMs, 1), point(now - 10 * dayMs, 2), point(now, 3)];
    expect(pickSeries({ hourly }, now - 7 * dayMs, now).points.map((p) => p.peak)).toEqual([1, 3]);
  });
});

describe("what the dashboard has to say", () => {
  it.each<[string, LobbyStats, boolean]>([
    ["a point in range", {}, true],
    ["no point but matches ever", { totals: { matches: 1 } }, true],
    ["no point and no matches", { totals: { matches: 0 } }, false],
    ["no point and no totals", {}, false],
  ])("%s: something to show is %s", (what, doc, shown) => {
    const points = what === "a point in range" ? [point(0)] : [];
    expect(hasSomethingToShow(doc, points)).toBe(shown);
  });

  it("adds up the matches of the points", () => {
    expect(matchesIn([point(0, 0, 2), point(1, 0, 0), point(2, 0, 5)])).toBe(7);
    expect(matchesIn([])).toBe(0);
  });

  const lead = "The lobby publishing these figures is running an older build, so it isn't sending ";
  const tail = ". Those appear here once it's updated — nothing to do at your end.";
  it.each<[string, LobbyStats, string | null]>([
    ["a current document", { formats: [], startByFormat: [], daily: [] }, null],
    ["monthly alone is enough", { formats: [], startByFormat: [], monthly: [] }, null],
    ["no formats", { startByFormat: [], daily: [] }, "which formats get played"],
    [
      "no formats and neither daily nor monthly",
      { startByFormat: [] },
      "which formats get played or anything longer than a fortnight",
    ],
    [
      "all three missing",
      {},
      "which formats get played, start times per format or anything longer than a fortnight",
    ],
  ])("older-build note: %s", (_, doc, items) => {
    expect(olderBuildNote(doc)).toBe(items === null ? null : lead + items + tail);
  });
});
