// The week-by-hour heat map: busiest moments by local weekday and hour.
import { dayNames, hourLabel, mondayFirstDay } from "./format";
import type { StatsPoint } from "./stats";

/** Colours from dim to bright. */
export const colourRamp = ["#61522f", "#8a6b37", "#b1863b", "#d6a64d", "#f7cd77"] as const;

/** 7 rows (Monday first) of 24 local hours; null is a cell without any reading. */
export type HeatGrid = (number | null)[][];

/** The grid of the points: each cell holds the highest `peak` of the points falling in it. */
export function heatGrid(points: readonly StatsPoint[]): HeatGrid {
  const grid: HeatGrid = Array.from({ length: 7 }, () => Array<number | null>(24).fill(null));
  for (const p of points) {
    const d = new Date(p.time);
    const row = grid[mondayFirstDay(d)];
    const held = row[d.getHours()];
    row[d.getHours()] = held === null ? p.peak : Math.max(held, p.peak);
  }
  return grid;
}

/** The largest value of the grid, at least 1. */
export const heatMax = (grid: HeatGrid) =>
  grid.reduce((m, row) => row.reduce<number>((n, v) => (v !== null && v > n ? v : n), m), 1);

/** The ramp colour of a value against the grid's maximum; null for nothing above 0. */
export function heatColour(v: number, max: number): string | null {
  if (v <= 0) return null;
  if (max <= 0) return colourRamp[0];
  return colourRamp[Math.min(4, Math.floor((v / max) * 5))];
}

/** "Fri around 9pm": the first busiest cell, Monday 0:00 onwards; null when nothing is above 0. */
export function busiestHour(grid: HeatGrid): string | null {
  let best = { value: -1, day: 0, hour: 0 };
  grid.forEach((row, day) =>
    row.forEach((v, hour) => {
      const value = v ?? -1;
      if (value > best.value) best = { value, day, hour };
    }),
  );
  return best.value > 0 ? `${dayNames[best.day]} around ${hourLabel(best.hour)}` : null;
}
