import { describe, expect, it } from "vitest";
import { busiestHour, heatColour, heatGrid, heatMax } from "../../../src/activity/heat";
import { inZone, local, point } from "./helpers";

inZone();

describe("the week-by-hour heat map", () => {
  it("puts each point in its local weekday (Monday first) and hour, keeping the highest peak", () => {
    const grid = heatGrid([
      point(local(2024, 3, 4, 0, 30), 3), // Monday 00:30
      point(local(2024, 3, 11, 0, 0), 7), // the next Monday, same hour
      point(local(2024, 3, 18, 0, 59), 5),
      point(local(2024, 3, 10, 23, 0), 0), // Sunday 23:00, a zero reading
      point(local(2024, 3, 8, 21, 0), -2), // Friday 21:00, a reading below zero still fills
    ]);
    expect(grid).toHaveLength(7);
    expect(grid.every((row) => row.length === 24)).toBe(true);
    expect(grid[0][0]).toBe(7);
    expect(grid[6][23]).toBe(0);
    expect(grid[4][21]).toBe(-2);
    const filled = grid.flat().filter((v) => v !== null);
    expect(filled).toHaveLength(3);
    expect(heatMax(grid)).toBe(7);
  });

  it("has a maximum of at least 1, also when every cell is empty", () => {
    expect(heatMax(heatGrid([]))).toBe(1);
    expect(heatMax(heatGrid([point(local(2024, 3, 4), 0)]))).toBe(1);
  });

  it.each<[number, number, string | null]>([
    [0, 10, null],
    [-3, 10, null],
    [5, 0, "#61522f"],
    [5, -1, "#61522f"],
    [1, 10, "#61522f"],
    [1.99, 10, "#61522f"],
    [2, 10, "#8a6b37"],
    [5, 10, "#b1863b"],
    [7.9, 10, "#d6a64d"],
    [8, 10, "#f7cd77"],
    [10, 10, "#f7cd77"],
  ])("heatColour(%d, %d) is %s", (v, max, colour) => {
    expect(heatColour(v, max)).toBe(colour);
  });

  it.each<[string, [number, number][], string | null]>([
    ["no points", [], null],
    ["only zero readings", [[local(2024, 3, 5, 3), 0]], null],
    [
      "the highest cell",
      [
        [local(2024, 3, 8, 21), 9],
        [local(2024, 3, 9, 14), 4],
      ],
      "Fri around 9pm",
    ],
    [
      "the first of equal cells, Monday to Sunday and midnight onwards",
      [
        [local(2024, 3, 10, 0), 6],
        [local(2024, 3, 6, 12), 6],
        [local(2024, 3, 6, 11), 6],
      ],
      "Wed around 11am",
    ],
    ["midnight reads 12am", [[local(2024, 3, 4, 0, 45), 2]], "Mon around 12am"],
  ])("the busiest hour with %s", (_, points, words) => {
    expect(busiestHour(heatGrid(points.map(([t, peak]) => point(t, peak))))).toBe(words);
  });
});
