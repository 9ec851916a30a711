// The lobby's health: how fast agreed matches start and how many reach the battle.
import { wholePercent } from "./format";
import type { FormatStart, LobbyStats, MissReason } from "./stats";

/** Where a start is called off; the gauge's full scale. */
export const gaugeSeconds = 60;
/** A median start at most this long is healthy. */
export const healthySeconds = 20;
/** A format whose nine-in-ten start takes longer than this is slow. */
export const slowSeconds = 30;

/** Whether a median start time is healthy. */
export const isHealthy = (median: number) => median <= healthySeconds;

/** Whether a format's starts are slow. */
export const isSlow = (f: FormatStart) => f.p90 !== undefined && f.p90 > slowSeconds;

// Kept within the track: a negative time from a confused publisher would otherwise make the
// bar's width invalid, and the browser would draw it full.
const gaugeShare = (seconds: number | undefined) =>
  Math.min(100, Math.max(0, ((seconds ?? 0) / gaugeSeconds) * 100));

/** The start-time gauge: the bar's fill (median) and the marker (p90), in per cent of the track. */
export function startGauge(start: LobbyStats["startSeconds"]) {
  return { fill: gaugeShare(start?.median), marker: gaugeShare(start?.p90) };
}

/** The share of agreed matches that started, as "87%", or "—" when it cannot be told. */
export function battleShare(totals: LobbyStats["totals"]): string {
  const { completed, matches } = totals ?? {};
  if (completed === undefined || matches === undefined || matches === 0) return "—";
  return `${wholePercent(completed, matches)}%`;
}

export interface ReasonRow {
  reason: string;
  count: number | undefined;
  /** The bar's width in per cent of the track, relative to the largest count. */
  width: number;
}

/** One row per reason, in the published order; the largest count fills its track. */
export function reasonRows(reasons: readonly MissReason[]): ReasonRow[] {
  const largest = reasons.reduce((m, r) => Math.max(m, r.count ?? 0), 1);
  return reasons.map(({ reason, count }) => ({
    reason,
    count,
    width: Math.min(100, Math.max(0, ((count ?? 0) / largest) * 100)),
  }));
}

/** "62% of them come down to one cause — opponent left", or null when the counts add up to nothing. */
export function mainCause(reasons: readonly MissReason[]): string | null {
  const total = reasons.reduce((sum, r) => sum + (r.count ?? 0), 0);
  if (!(total > 0)) return null;
  const first = reasons[0];
  return (
    `${wholePercent(first.count ?? 0, total)}% of them come down to one cause — ` +
    first.reason.toLowerCase()
  );
}
