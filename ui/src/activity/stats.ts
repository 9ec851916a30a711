// The lobby's published activity figures, as the dashboard reads them. The document comes from
// the release server, so nothing in it is trusted: every value is taken only when it has the
// expected type, and anything else counts as missing. The dashboard then shows "—" for a missing
// number, treats a missing list as empty and leaves out what it cannot draw.

/** One period of a series. Only points whose time stamp parses are kept. */
export interface StatsPoint {
  /** The time stamp as published. */
  t: string;
  /** `t` in milliseconds since 1970. */
  time: number;
  /** Most players online at once in the period; 0 when missing. */
  peak: number;
  /** Matches started in the period; 0 when missing. */
  matches: number;
}

/** Start times of one format. */
export interface FormatStart {
  name: string;
  median?: number;
  p90?: number;
  samples?: number;
}

/** One cause of agreed matches that did not start. */
export interface MissReason {
  reason: string;
  count?: number;
}

/** Matches played in one format, all time. */
export interface FormatCount {
  name: string;
  count?: number;
}

/**
 * The statistics document. Every key may be missing; numbers are finite; lists hold only
 * entries that are objects, in the published order.
 */
export interface LobbyStats {
  source?: string;
  generatedAt?: string;
  now?: { online?: number; inMatch?: number };
  totals?: { matches?: number; completed?: number };
  startSeconds?: { median?: number; p90?: number; samples?: number };
  startByFormat?: FormatStart[];
  reasons?: MissReason[];
  formats?: FormatCount[];
  hourly?: StatsPoint[];
  daily?: StatsPoint[];
  monthly?: StatsPoint[];
}

export type Series = "hourly" | "daily" | "monthly";

/** The failure text when the document is JSON but not one object. */
export const notAnObjectText = "The lobby statistics are not a JSON object.";

/** Parses the document's text; throws an Error with the parser's text, or `notAnObjectText`. */
export function parseLobbyStats(text: string): LobbyStats {
  const value: unknown = JSON.parse(text);
  if (!isRecord(value)) throw new Error(notAnObjectText);
  return readLobbyStats(value);
}

/** The dashboard's view of a parsed JSON object: well-typed values kept, the rest dropped. */
export function readLobbyStats(doc: Record<string, unknown>): LobbyStats {
  const stats: LobbyStats = {};
  const source = text(doc.source);
  if (source !== undefined) stats.source = source;
  const generatedAt = text(doc.generatedAt);
  if (generatedAt !== undefined) stats.generatedAt = generatedAt;

  const now = record(doc.now);
  if (now) stats.now = numbers(now, ["online", "inMatch"]);
  const totals = record(doc.totals);
  if (totals) stats.totals = numbers(totals, ["matches", "completed"]);
  const startSeconds = record(doc.startSeconds);
  if (startSeconds) stats.startSeconds = numbers(startSeconds, ["median", "p90", "samples"]);

  const startByFormat = list(doc.startByFormat);
  if (startByFormat)
    stats.startByFormat = startByFormat.map((e) => ({
      name: text(e.name) ?? "",
      ...numbers(e, ["median", "p90", "samples"]),
    }));
  const reasons = list(doc.reasons);
  if (reasons)
    stats.reasons = reasons.map((e) => ({
      reason: text(e.reason) ?? "",
      ...numbers(e, ["count"]),
    }));
  const formats = list(doc.formats);
  if (formats)
    stats.formats = formats.map((e) => ({ name: text(e.name) ?? "", ...numbers(e, ["count"]) }));

  for (const series of ["hourly", "daily", "monthly"] as const) {
    const points = list(doc[series]);
    if (points) stats[series] = points.flatMap(readPoint);
  }
  return stats;
}

function readPoint(p: Record<string, unknown>): StatsPoint[] {
  const t = text(p.t);
  const time = t === undefined ? NaN : Date.parse(t);
  if (t === undefined || !Number.isFinite(time)) return [];
  return [{ t, time, peak: number(p.peak) ?? 0, matches: number(p.matches) ?? 0 }];
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const record = (v: unknown) => (isRecord(v) ? v : undefined);
const text = (v: unknown) => (typeof v === "string" ? v : undefined);
// JSON reads 1e999 as Infinity: no figure of the dashboard can draw that, so it counts as missing.
const number = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const list = (v: unknown) => (Array.isArray(v) ? v.filter(isRecord) : undefined);

function numbers<K extends string>(from: Record<string, unknown>, keys: readonly K[]) {
  const out: Partial<Record<K, number>> = {};
  for (const key of keys) {
    const n = number(from[key]);
    if (n !== undefined) out[key] = n;
  }
  return out;
}
