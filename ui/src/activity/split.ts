// Which formats get played: one bar split by format, coloured from the bright end of the ramp.
import { wholePercent } from "./format";
import { colourRamp } from "./heat";
import type { FormatCount } from "./stats";

export interface SplitPart {
  name: string;
  count: number | undefined;
  /** Null past the fifth format: the ramp has five colours. */
  colour: string | null;
  /** Share of all matches in per cent (for the bar's width). */
  share: number;
  /** The share in whole per cent, as the key shows it. */
  percent: number;
}

/** The total of the counts and one part per format, in list order; no parts when the total is not above 0. */
export function formatSplit(formats: readonly FormatCount[]): {
  total: number;
  parts: SplitPart[];
} {
  const total = formats.reduce((sum, f) => sum + (f.count ?? 0), 0);
  if (!(total > 0)) return { total, parts: [] };
  return {
    total,
    parts: formats.map(({ name, count }, i) => ({
      name,
      count,
      colour: colourRamp[colourRamp.length - 1 - i] ?? null,
      share: Math.max(0, ((count ?? 0) / total) * 100),
      percent: wholePercent(count ?? 0, total),
    })),
  };
}
