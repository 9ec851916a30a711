// Which period the dashboard shows and which series charts it.
import { dayMs, type Grain } from "./format";
import type { LobbyStats, StatsPoint } from "./stats";

export interface StatsRange {
  id: string;
  label: string;
  /** Length in days; null reaches back to 1970. */
  days: number | null;
}

/** The range buttons, in display order; "Custom" follows them. */
export const statsRanges: readonly StatsRange[] = [
  { id: "24h", label: "24 hours", days: 1 },
  { id: "7d", label: "7 days", days: 7 },
  { id: "30d", label: "30 days", days: 30 },
  { id: "90d", label: "90 days", days: 90 },
  { id: "1y", label: "1 year", days: 365 },
  { id: "all", label: "All time", days: null },
];

export const customRangeId = "custom";
export const defaultRangeId = "7d";

const defaultRange = statsRanges.find((r) => r.id === defaultRangeId)!;

/** The preset of an id; any id that is not a preset counts as the default. */
const preset = (id: string) => statsRanges.find((r) => r.id === id) ?? defaultRange;

/** The range's label for the matches tile: the preset's label, or "in range" for a custom one. */
export const rangeTileLabel = (id: string) =>
  id === customRangeId ? "in range" : preset(id).label;

/** Both ends included, in milliseconds since 1970. */
export interface RangeWindow {
  start: number;
  end: number;
}

/**
 * The window of a range at `now`. A custom range runs from the "From" date at 00:00:00 to the
 * "To" date at 23:59:59, local time (year-month-day texts as a date input gives them); an empty
 * or unreadable date falls back to 7 days before now and to now, and reversed ends are swapped.
 */
export function rangeWindow(id: string, from: string, to: string, now: number): RangeWindow {
  if (id !== customRangeId) {
    const { days } = preset(id);
    return { start: days === null ? 0 : now - days * dayMs, end: now };
  }
  const start = localDate(from, 0, 0, 0) ?? now - 7 * dayMs;
  const end = localDate(to, 23, 59, 59) ?? now;
  return start <= end ? { start, end } : { start: end, end: start };
}

function localDate(text: string, hours: number, minutes: number, seconds: number): number | null {
  const m = /^(\d{4,6})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(2000, 0, 1);
  // setFullYear, not the constructor: the constructor reads years 0 to 99 as 1900 to 1999.
  d.setFullYear(year, month - 1, day);
  if (d.getFullYear() !== year || d.getMonth() !== month - 1 || d.getDate() !== day) return null;
  d.setHours(hours, minutes, seconds, 0);
  return d.getTime();
}

/** The points to chart and their grain. */
export interface Chosen {
  points: StatsPoint[];
  grain: Grain;
}

/**
 * Picks the series that charts a window: the hourly one for windows of up to 16 days when it
 * reaches back to the window's first day, else the daily one when it does, else whichever series
 * has more than one point in the window (monthly, hourly, daily), else the monthly points.
 */
export function pickSeries(doc: LobbyStats, start: number, end: number): Chosen {
  const within = (series: StatsPoint[] | undefined) =>
    (series ?? []).filter((p) => p.time >= start && p.time <= end);
  const hourly = within(doc.hourly);
  const daily = within(doc.daily);
  const monthly = within(doc.monthly);
  // Points are oldest first when the publisher keeps its word; the earliest is looked for anyway.
  const covers = (kept: StatsPoint[]) =>
    kept.length > 1 && kept.reduce((min, p) => Math.min(min, p.time), Infinity) <= start + dayMs;

  if (end - start <= 16 * dayMs && covers(hourly)) return { points: hourly, grain: "hour" };
  if (covers(daily)) return { points: daily, grain: "day" };
  if (monthly.length > 1) return { points: monthly, grain: "month" };
  if (hourly.length > 1) return { points: hourly, grain: "hour" };
  if (daily.length > 1) return { points: daily, grain: "day" };
  return { points: monthly, grain: "month" };
}

/** Matches started over the points. */
export const matchesIn = (points: readonly StatsPoint[]) =>
  points.reduce((sum, p) => sum + p.matches, 0);

/** Whether the dashboard has figures to draw: a point in range, or any match ever. */
export const hasSomethingToShow = (doc: LobbyStats, points: readonly StatsPoint[]) =>
  points.length > 0 || (doc.totals?.matches ?? 0) > 0;

/** The note naming what an older publisher leaves out, or null when nothing is missing. */
export function olderBuildNote(doc: LobbyStats): string | null {
  const missing: string[] = [];
  if (doc.formats === undefined) missing.push("which formats get played");
  if (doc.startByFormat === undefined) missing.push("start times per format");
  if (doc.daily === undefined && doc.monthly === undefined)
    missing.push("anything longer than a fortnight");
  if (missing.length === 0) return null;
  const items =
    missing.length === 1
      ? missing[0]
      : `${missing.slice(0, -1).join(", ")} or ${missing[missing.length - 1]}`;
  return (
    "The lobby publishing these figures is running an older build, so it isn't sending " +
    `${items}. Those appear here once it's updated — nothing to do at your end.`
  );
}
