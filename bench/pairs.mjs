// Paired timing for the page's benchmarks, as bench/pairs.py is for the others: our side and the
// reference take turns, pair after pair (ours first in even pairs, the reference first in odd
// ones), so a slow spell of the machine weighs on both alike; the report gives the min and the
// median of the pairs' ratios, never a best-of-each taken apart.
import { cpus, loadavg } from "node:os";

export const MIN_PAIRS = 5;

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/**
 * Runs the async `ours` and `theirs` in alternating order, at least MIN_PAIRS times each, and
 * returns the two lists of what the runs gave, one entry per pair.
 */
export async function pairedValues(ours, theirs, pairs) {
  const oursValues = [];
  const theirsValues = [];
  for (let i = 0; i < Math.max(pairs, MIN_PAIRS); i++) {
    const order = [
      [ours, oursValues],
      [theirs, theirsValues],
    ];
    if (i % 2) order.reverse();
    for (const [run, into] of order) into.push(await run());
  }
  return [oursValues, theirsValues];
}

/** "ratio min X median Y (n=N)" of the pairs' ratios ours / theirs. */
export function ratioText(ours, theirs) {
  const ratios = ours.map((value, i) => value / theirs[i]);
  return (
    `ratio min ${Math.min(...ratios).toFixed(2)} median ${median(ratios).toFixed(2)} ` +
    `(n=${ratios.length})`
  );
}

export function machineLine() {
  const [load1, load5] = loadavg();
  return `load average ${load1.toFixed(1)} / ${load5.toFixed(1)} on ${cpus().length} cores`;
}
