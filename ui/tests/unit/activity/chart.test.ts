import { describe, expect, it } from "vitest";
import { blameFactors } from "../../../src/activity/blame";
import {
  areaPath,
  chartName,
  factorOverlay,
  gridLines,
  labelOverhang,
  linePath,
  nearestIndex,
  playersTop,
  tableRows,
  xAt,
  xLabels,
  yAt,
} from "../../../src/activity/chart";
import { pointLabel } from "../../../src/activity/format";
import { dayMs, hourMs, inZone, local, point, series } from "./helpers";

inZone();

const factor = (id: string) => blameFactors.find((f) => f.id === id)!;

describe("the players chart's scales and paths", () => {
  it.each<[number[], number]>([
    [[], 4],
    [[0, 1, 3], 4],
    [[-5, 2], 4],
    [[4, 9, 2], 9],
    [[1e308, 5], 1e308],
  ])("the top of %j is %d", (values, top) => {
    expect(playersTop(values)).toBe(top);
  });

  it("spreads points over the plot's width and a value over its height", () => {
    expect([xAt(0, 1), xAt(0, 2), xAt(1, 2), xAt(1, 3)]).toEqual([38, 38, 688, 363]);
    expect([yAt(0, 4), yAt(4, 4), yAt(1, 4)]).toEqual([196, 12, 150]);
  });

  it("writes paths with one decimal, the area closed down to the plot's bottom", () => {
    expect(linePath([0, 3, 1], 3)).toBe("M38.0,196.0L363.0,12.0L688.0,134.7");
    expect(areaPath([0, 3], 3)).toBe("M38.0,196.0L688.0,12.0L688.0,196.0L38.0,196.0Z");
    expect(linePath([2], 4)).toBe("M38.0,104.0");
    expect(areaPath([], 4)).toBe("");
  });

  it.each<[number, boolean, string[]]>([
    [4, false, ["0", "1", "2", "3", "4"]],
    [10, false, ["0", "3", "6", "9"]],
    [5, false, ["0", "2", "4"]],
    [1000, false, ["0", "250", "500", "750", "1000"]],
    [10, true, ["0%", "25%", "50%", "75%", "100%"]],
  ])("grid lines for a top of %d, overlay %s", (top, overlay, labels) => {
    const lines = gridLines(top, overlay);
    expect(lines.map((l) => l.label)).toEqual(labels);
    expect(lines[0].y).toBe(196);
  });

  it("widens the drawing on the left only for grid labels wider than its margin", () => {
    const overhang = (top: number) => labelOverhang(gridLines(top, false));
    expect([overhang(4), overhang(9999)]).toEqual([0, 0]);
    // Five digits and more reach past the 38-unit margin, by more for each digit.
    expect(overhang(54_321)).toBeGreaterThan(0);
    expect(overhang(5_432_100)).toBeGreaterThan(overhang(54_321));
    expect(labelOverhang(gridLines(10, true))).toBe(0);
  });

  it("names the chart with its grain and the top of its scale", () => {
    expect(chartName("hour", "4")).toBe("Players online per hour, peaking at 4");
  });
});

describe("the chart's x labels", () => {
  const labels = (...args: Parameters<typeof xLabels>) =>
    xLabels(...args).map((l) => `${l.text}@${Math.round(l.x)}:${l.anchor}`);

  it("names each local midnight of hourly points by its day, first left and last right", () => {
    // Friday 22:00 to Monday 02:00: midnights of Saturday, Sunday and Monday.
    const points = series(local(2024, 3, 8, 22), 53, hourMs);
    expect(labels(points, "hour")).toEqual(["Sat@63:start", "Sun@363:middle", "Mon@663:end"]);
  });

  it("falls back to the first and last points in full when no midnight falls in", () => {
    const points = series(local(2024, 3, 8, 1), 23, hourMs);
    expect(labels(points, "hour")).toEqual([
      `${pointLabel(points[0].time, "hour")}@38:start`,
      `${pointLabel(points[22].time, "hour")}@688:end`,
    ]);
  });

  it("names the 1st of each month of daily points and each January of monthly points", () => {
    const days = series(local(2024, 2, 27), 6, dayMs); // 27, 28, 29 February, 1 March ...
    expect(xLabels(days, "day").map((l) => [l.x, l.anchor])).toEqual([[428, "start"]]);
    const months = [local(2023, 12, 1), local(2024, 1, 1), local(2024, 2, 1), local(2025, 1, 1)];
    expect(
      labels(
        months.map((t) => point(t)),
        "month",
      ),
    ).toEqual(["2024@255:start", "2025@688:end"]);
  });

  it("has no labels for a single point", () => {
    expect(xLabels([point(local(2024, 3, 8, 5))], "hour")).toEqual([]);
  });
});

describe("pointing at the chart", () => {
  it.each<[number, number, number]>([
    [0, 5, 0],
    [-50, 5, 0],
    [38, 5, 0],
    [200, 5, 1],
    [201, 5, 1],
    [363, 5, 2],
    [688, 5, 4],
    [700, 5, 4],
    [5000, 5, 4],
    [400, 1, 0],
  ])("x %d of %d points picks point %d", (x, n, i) => {
    expect(nearestIndex(x, n)).toBe(i);
  });
});

describe("a factor laid over the chart", () => {
  it("is off with no factor and draws nothing for a factor that does not change", () => {
    const weekdays = series(local(2024, 3, 4, 9), 5, dayMs, (i) => i + 1); // Monday to Friday
    expect(factorOverlay(weekdays, null)).toBeNull();
    const weekend = factorOverlay(weekdays, factor("weekend"))!;
    expect(weekend.on).toBe(false);
    expect(weekend.span).toBe(0);
    expect(weekend.r).toBeNull();
  });

  it("correlates the factor with players and keeps its range", () => {
    // A week of days: busy at weekends.
    const week = series(local(2024, 3, 4, 12), 7, dayMs, (i) => (i >= 5 ? 30 : 10));
    const overlay = factorOverlay(week, factor("weekend"))!;
    expect(overlay).toMatchObject({ on: true, low: 0, span: 1 });
    expect(overlay.r).toBeCloseTo(1, 12);
    expect(overlay.raw).toEqual([0, 0, 0, 0, 0, 1, 1]);
  });

  it("gives no correlation when players never change", () => {
    const flat = series(local(2024, 3, 4, 12), 7, dayMs, () => 6);
    const overlay = factorOverlay(flat, factor("weekend"))!;
    expect(overlay.on).toBe(true);
    expect(overlay.r).toBeNull();
  });
});

describe("the numbers table", () => {
  it("shows the last 60 points, most recent first", () => {
    const points = series(0, 75, hourMs, (i) => i);
    const rows = tableRows(points);
    expect(rows).toHaveLength(60);
    expect(rows[0].peak).toBe(74);
    expect(rows[59].peak).toBe(15);
    expect(points[0].peak).toBe(0);
    expect(tableRows(points.slice(0, 2)).map((p) => p.peak)).toEqual([1, 0]);
  });
});
