// The line of flavour text under the busy text: a fresh shuffle of `busyLines` each time the busy
// block appears, nothing for the first moments, then one line after another.
import { pageClock, type Clock, type TimerHandle } from "../shell/clock";

export const FLAVOR_DELAY_MS = 1600;
export const FLAVOR_STEP_MS = 2800;

export const busyLines: readonly string[] = [
  "Recruiting mercenaries at the tavern…",
  "Grinding JP…",
  "Rolling for Zodiac compatibility…",
  "Teaching the Arithmetician math it shouldn't know…",
  "Feeding the chocobos…",
  "Consulting the Vizur Papers…",
  "Counting Zodiac Stones…",
  "Waiting on Orlandeau to finish the fight alone…",
  "Casting Haste on the download…",
  "Bribing the barkeep for rumours…",
  "Assembling the Lion War…",
  "Rolling Faith for a Summoner…",
  "Descending into the Deep Dungeon…",
  "Promoting a Squire well beyond his station…",
  "Letting Delita handle the politics…",
];

/**
 * A shuffled copy (Fisher–Yates): each position from the last down to the second swaps with a
 * position drawn uniformly from the first up to and including itself. `random` gives numbers in
 * [0, 1), as Math.random does.
 */
export function shuffled<T>(items: readonly T[], random: () => number = Math.random): T[] {
  const out = [...items];
  for (let i = out.length - 1; i >= 1; i--) {
    const j = Math.min(i, Math.floor(random() * (i + 1)));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

/**
 * Shows nothing for 1.6 s, then line 0 and every 2.8 s the next of `count` lines, starting over
 * after the last: calls `show` with each index. Returns the stop.
 */
export function rotateFlavor(
  count: number,
  show: (index: number) => void,
  clock: Clock = pageClock,
): () => void {
  let index = 0;
  let interval: TimerHandle = null;
  const delay = clock.setTimeout(() => {
    show(index);
    interval = clock.setInterval(() => {
      index = (index + 1) % count;
      show(index);
    }, FLAVOR_STEP_MS);
  }, FLAVOR_DELAY_MS);
  return () => {
    clock.clearTimeout(delay);
    if (interval !== null) clock.clearInterval(interval);
  };
}
