// The players chart's arithmetic: scales, paths, grid and axis labels, the pointer's point and
// the factor overlay. Coordinates are in the drawing's own units (its view box).
import { pearsonR, type BlameFactor } from "./blame";
import { dayName, type Grain, pointLabel, shortMonth } from "./format";
import type { StatsPoint } from "./stats";

export const chartBox = {
  width: 700,
  height: 220,
  top: 12,
  right: 12,
  bottom: 24,
  left: 38,
  plotWidth: 650,
  plotHeight: 184,
} as const;

/** The players scale reaches at least this high, so a quiet lobby does not fill the chart. */
export const smallestTop = 4;

/** Rows of the numbers table: the most recent points. */
export const tableRowCount = 60;

/** The plot's bottom edge. */
export const plotBottom = chartBox.top + chartBox.plotHeight;

/** Players at once for each point. */
export const playerValues = (points: readonly StatsPoint[]) => points.map((p) => p.peak);

/** The top of the players scale: the highest value, at least `smallestTop`. */
export const playersTop = (values: readonly number[]) =>
  values.reduce((top, v) => Math.max(top, v), smallestTop);

/** The x of point i of n (the left edge when there is only one). */
export const xAt = (i: number, n: number) =>
  n <= 1 ? chartBox.left : chartBox.left + (i / (n - 1)) * chartBox.plotWidth;

/** The y of a value on a scale from 0 to `max`. */
export const yAt = (v: number, max: number) =>
  chartBox.top + chartBox.plotHeight - (v / max) * chartBox.plotHeight;

const coord = (x: number, y: number) => `${x.toFixed(1)},${y.toFixed(1)}`;

/** The line through the values on a scale from 0 to `max`, left to right. */
export function linePath(values: readonly number[], max: number): string {
  return values
    .map((v, i) => `${i === 0 ? "M" : "L"}${coord(xAt(i, values.length), yAt(v, max))}`)
    .join("");
}

/** The line closed down to the plot's bottom at its last and first x, for the fill under it. */
export function areaPath(values: readonly number[], max: number): string {
  if (values.length === 0) return "";
  const n = values.length;
  return (
    `${linePath(values, max)}L${coord(xAt(n - 1, n), plotBottom)}` +
    `L${coord(xAt(0, n), plotBottom)}Z`
  );
}

export interface GridLine {
  y: number;
  label: string;
}

/** Horizontal grid lines: quarters as per cents with the overlay, else steps of a quarter of the top, rounded up. */
export function gridLines(top: number, overlay: boolean): GridLine[] {
  if (overlay)
    return [0, 0.25, 0.5, 0.75, 1].map((v) => ({ y: yAt(v, 1), label: `${Math.round(v * 100)}%` }));
  const step = Math.max(1, Math.ceil(top / 4));
  const lines: GridLine[] = [];
  for (let v = 0; v <= top; v += step) lines.push({ y: yAt(v, top), label: String(v) });
  return lines;
}

// Grid labels: 10 units high, 7 units left of the plot; tabular figures and "%" run to about
// 0.64 em in the widest system fonts.
const labelCharWidth = 6.4;
const labelGap = 7;

/**
 * How far the widest grid label reaches past the drawing's left edge (0 when every label fits
 * the margin). The drawing is widened on the left by as much, so large figures show whole while
 * the plot keeps its place.
 */
export function labelOverhang(lines: readonly GridLine[]): number {
  const widest = lines.reduce((w, l) => Math.max(w, l.label.length * labelCharWidth), 0);
  return Math.max(0, Math.ceil(widest + labelGap + 1 - chartBox.left));
}

export interface AxisLabel {
  x: number;
  text: string;
  anchor: "start" | "middle" | "end";
}

/**
 * Labels along the bottom: day names at local midnights (hourly points), month names on the
 * 1st (daily), years in January (monthly); when none falls in, the first and last points are
 * named in full. The first label is aligned to its left, the last to its right.
 */
export function xLabels(points: readonly StatsPoint[], grain: Grain): AxisLabel[] {
  const n = points.length;
  const marks: { i: number; text: string }[] = [];
  points.forEach((p, i) => {
    const d = new Date(p.time);
    if (grain === "hour" && d.getHours() === 0) marks.push({ i, text: dayName(d) });
    if (grain === "day" && d.getDate() === 1) marks.push({ i, text: shortMonth(p.time) });
    if (grain === "month" && d.getMonth() === 0) marks.push({ i, text: String(d.getFullYear()) });
  });
  if (marks.length === 0 && n >= 2)
    marks.push(
      { i: 0, text: pointLabel(points[0].time, grain) },
      { i: n - 1, text: pointLabel(points[n - 1].time, grain) },
    );
  return marks.map(({ i, text }, k) => ({
    x: xAt(i, n),
    text,
    anchor: k === 0 ? "start" : k === marks.length - 1 ? "end" : "middle",
  }));
}

/** The point nearest in x to a pointer at x (drawing units), kept within the first and last. */
export function nearestIndex(x: number, n: number): number {
  if (n <= 1) return 0;
  const i = Math.round(((x - chartBox.left) / chartBox.plotWidth) * (n - 1));
  return Math.min(n - 1, Math.max(0, i));
}

/** A factor laid over the points: its raw values, their range and the correlation with players. */
export interface Overlay {
  raw: number[];
  low: number;
  span: number;
  r: number | null;
  /** Drawn only when the factor changes over the points. */
  on: boolean;
}

export function factorOverlay(
  points: readonly StatsPoint[],
  factor: BlameFactor | null,
): Overlay | null {
  if (factor === null || points.length === 0) return null;
  const raw = points.map((p) => factor.at(p.time));
  const low = raw.reduce((m, v) => Math.min(m, v), Infinity);
  const high = raw.reduce((m, v) => Math.max(m, v), -Infinity);
  const span = high - low;
  return { raw, low, span, r: pearsonR(playerValues(points), raw), on: span > 0 };
}

/** The factor's values on a 0 to 1 scale. */
export const overlayValues = ({ raw, low, span }: Overlay) => raw.map((v) => (v - low) / span);

/** Rows of the numbers table: the last points of the list, most recent first. */
export const tableRows = (points: readonly StatsPoint[]) => points.slice(-tableRowCount).reverse();

/** The chart's accessible name. */
export const chartName = (grain: Grain, top: string) =>
  `Players online per ${grain}, peaking at ${top}`;
