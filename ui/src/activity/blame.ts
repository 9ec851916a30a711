// "Blame it on": things a player might blame for a busy or quiet lobby, each worked out for a
// moment so it can be laid over the players line and correlated with it. Some plausibly matter
// (time of day, weekends, paydays, Christmas); the others are there to show how easily a
// coincidence looks like a pattern.
import { dayMs } from "./format";

export interface BlameFactor {
  id: string;
  /** Button text. */
  label: string;
  /** Button tooltip, also appended to the verdict. */
  blurb: string;
  /** The factor's value for a moment (milliseconds since 1970), in local time unless noted. */
  at: (moment: number) => number;
  /** The words for a value in the readout. */
  say: (value: number) => string;
  /** Whether the factor can plausibly matter, which decides the verdict's wording. */
  plausible: boolean;
}

/** The fraction of the moon that is lit, 0 (new) to 1 (full), from its mean synodic period. */
export function moonLit(moment: number): number {
  const referenceNewMoon = Date.UTC(2000, 0, 6, 18, 14) / dayMs;
  const cycles = (moment / dayMs - referenceNewMoon) / 29.530588853;
  const phase = cycles - Math.floor(cycles);
  return (1 - Math.cos(2 * Math.PI * phase)) / 2;
}

/** Mercury's longitude seen from the Earth, in degrees, with both on circular orbits. */
function mercuryLongitude(days: number): number {
  const rad = Math.PI / 180;
  const e = (100.46435 + (360 / 365.256363) * days) * rad;
  const m = (252.25084 + (360 / 87.9691) * days) * rad;
  const [ex, ey] = [Math.cos(e), Math.sin(e)];
  const [mx, my] = [0.387098 * Math.cos(m), 0.387098 * Math.sin(m)];
  return Math.atan2(my - ey, mx - ex) / rad;
}

/** Whether Mercury appears to move backwards: its longitude falls from a day before to a day after. */
export function mercuryRetrograde(moment: number): boolean {
  const days = (moment - Date.UTC(2000, 0, 1, 12)) / dayMs;
  let change = mercuryLongitude(days + 1) - mercuryLongitude(days - 1);
  if (change > 180) change -= 360;
  if (change < -180) change += 360;
  return change < 0;
}

const signs = [
  "Aries",
  "Taurus",
  "Gemini",
  "Cancer",
  "Leo",
  "Virgo",
  "Libra",
  "Scorpio",
  "Sagittarius",
  "Capricorn",
  "Aquarius",
  "Pisces",
];

/** Days to the nearer payday (the 1st or the 15th), as a negative number. */
function paydayValue(moment: number): number {
  const d = new Date(moment).getDate();
  return -Math.min(Math.min(d - 1, 32 - d), Math.abs(d - 15));
}

/** Hours from 8 pm, either way round the clock, as a negative number. */
function eveningValue(moment: number): number {
  const t = new Date(moment);
  const x = Math.abs(t.getHours() + t.getMinutes() / 60 - 20);
  return -(x > 12 ? 24 - x : x);
}

/** Days to the coming (or current) 25 December's local midnight, as a negative number. */
function christmasValue(moment: number): number {
  const t = new Date(moment);
  const afterChristmas = t.getMonth() === 11 && t.getDate() > 25;
  const christmas = new Date(t.getFullYear() + (afterChristmas ? 1 : 0), 11, 25).getTime();
  return -Math.abs((christmas - moment) / dayMs);
}

/** The Sun's angle along the ecliptic in degrees, 0 at 20 March (UTC) of the local year. */
function sunAngle(moment: number): number {
  const equinox = Date.UTC(new Date(moment).getFullYear(), 2, 20);
  return (((moment - equinox) / dayMs / 365.2422) * 360 + 360) % 360;
}

const isWeekend = (moment: number) => {
  const day = new Date(moment).getDay();
  return day === 0 || day === 6 ? 1 : 0;
};

// Distances are stored negated so that "closer" is "higher"; the words show them positive.
const distance = (value: number) => Math.abs(value);

/** The factors, in button order. */
export const blameFactors: readonly BlameFactor[] = [
  {
    id: "moon",
    label: "Moon",
    blurb: "How much of the moon is lit. The classic thing to blame.",
    at: moonLit,
    say: (v) => `${Math.round(v * 100)}% lit`,
    plausible: false,
  },
  {
    id: "mercury",
    label: "Mercury",
    blurb: "Whether Mercury appears to be moving backwards. Worked out from orbits, not looked up.",
    at: (moment) => (mercuryRetrograde(moment) ? 1 : 0),
    say: (v) => (v > 0.5 ? "in retrograde" : "moving normally"),
    plausible: false,
  },
  {
    id: "monthday",
    label: "Payday",
    blurb: "How close it is to the 1st or the 15th, when people tend to get paid.",
    at: paydayValue,
    say: (v) => `${distance(v)} day${distance(v) === 1 ? "" : "s"} from payday`,
    plausible: true,
  },
  {
    id: "hour",
    label: "Time of day",
    blurb: "How close it is to 8pm your time. This one is a real relationship — for comparison.",
    at: eveningValue,
    say: (v) => `${distance(v).toFixed(1)}h from 8pm`,
    plausible: true,
  },
  {
    id: "christmas",
    label: "Christmas",
    blurb: "How close it is to the 25th of December. Absurd, and might genuinely do something.",
    at: christmasValue,
    say: (v) => `${Math.round(distance(v))} days from Christmas`,
    plausible: true,
  },
  {
    id: "zodiac",
    label: "Zodiac",
    blurb: "Where the Sun is around the ecliptic — the thing star signs are cut from.",
    at: sunAngle,
    say: (v) => signs[Math.floor(v / 30) % 12],
    plausible: false,
  },
  {
    id: "weekend",
    label: "Weekend",
    blurb: "Saturday and Sunday. Also a real relationship, and also here for comparison.",
    at: isWeekend,
    say: (v) => (v > 0.5 ? "weekend" : "weekday"),
    plausible: true,
  },
];

/** Pearson's correlation of the first n values of both lists; null below 3 values or when either is flat. */
export function pearsonR(x: readonly number[], y: readonly number[]): number | null {
  const n = Math.min(x.length, y.length);
  if (n < 3) return null;
  // A flat list is tested as such: its mean can round away from its one value, leaving a
  // spread of rounding errors that would correlate with anything.
  const flat = (v: readonly number[]) => v.slice(0, n).every((e) => e === v[0]);
  if (flat(x) || flat(y)) return null;
  let mx = 0;
  let my = 0;
  for (let i = 0; i < n; i++) {
    mx += x[i];
    my += y[i];
  }
  mx /= n;
  my /= n;
  let sxy = 0;
  let sxx = 0;
  let syy = 0;
  for (let i = 0; i < n; i++) {
    const [dx, dy] = [x[i] - mx, y[i] - my];
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  if (sxx === 0 || syy === 0) return null;
  return sxy / Math.sqrt(sxx * syy);
}

/** What a correlation is worth, worded for a plausible or an absurd factor. */
export function describeCorrelation(r: number | null, plausible: boolean): string {
  if (r === null) return "Nothing to compare — this didn't change over this range.";
  const a = Math.abs(r);
  const direction = r > 0 ? "more" : "fewer";
  if (a < 0.2) return "No relationship worth the name.";
  if (a < 0.4)
    return plausible
      ? `A faint tendency towards ${direction} players.`
      : "A faint wobble in the same direction. It means nothing — with 168 readings, something always looks like it lines up.";
  if (a < 0.7)
    return plausible
      ? `A real pattern: ${direction} players.`
      : "Looks like a pattern, and isn't one. Coincidence at this sample size is ordinary, not remarkable.";
  return plausible
    ? "Strong — this is genuinely when people play."
    : "Suspiciously strong. Check what else moves on the same clock before believing it.";
}
