// Shared pieces of the dashboard's unit tests.
import { afterAll, vi } from "vitest";
import type { StatsPoint } from "../../../src/activity/stats";

/**
 * Runs the file's tests in a zone half an hour off any whole-hour zone, so that local and UTC
 * arithmetic cannot be mistaken for each other. Call it first thing in the file: the zone holds
 * from then on, while the tests are collected too, and is put back after them.
 */
export function inZone(zone = "Asia/Kolkata") {
  vi.stubEnv("TZ", zone);
  afterAll(() => void vi.unstubAllEnvs());
}

/** A local moment: year, month (1-12), day, hours, minutes. */
export const local = (y: number, mo: number, d: number, h = 0, mi = 0) =>
  new Date(y, mo - 1, d, h, mi).getTime();

/** A point at a moment. */
export const point = (time: number, peak = 0, matches = 0): StatsPoint => ({
  t: new Date(time).toISOString(),
  time,
  peak,
  matches,
});

/** `count` points `stepMs` apart, the first at `first`, with peaks from `peak(i)`. */
export const series = (
  first: number,
  count: number,
  stepMs: number,
  peak: (i: number) => number = () => 1,
) => Array.from({ length: count }, (_, i) => point(first + i * stepMs, peak(i), 1));

export const hourMs = 3_600_000;
export const dayMs = 86_400_000;
