// Words and numbers of the activity dashboard. Numbers and dates use the user's locale as the
// web platform gives it; times of day are local.

export type Grain = "hour" | "day" | "month";

/** Day names, Monday first (index 0 is Monday). */
export const dayNames = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"] as const;

/** One day in milliseconds. */
export const dayMs = 86_400_000;

/** The local weekday of a moment, Monday 0 to Sunday 6. */
export const mondayFirstDay = (d: Date) => (d.getDay() + 6) % 7;

/** The day name of a moment (local). */
export const dayName = (d: Date) => dayNames[mondayFirstDay(d)];

/** A finite number formatted for the user's locale; anything else, missing included, "—". */
export function formatCount(v: unknown): string {
  return typeof v === "number" && Number.isFinite(v) ? v.toLocaleString() : "—";
}

/** "—", whole seconds ("42s") or minutes and seconds ("1m 5s"); the seconds are rounded. */
export function formatDuration(s: unknown): string {
  if (typeof s !== "number" || !Number.isFinite(s)) return "—";
  if (s < 60) return `${Math.round(s)}s`;
  const m = Math.floor(s / 60);
  return `${m}m ${Math.round(s - m * 60)}s`;
}

/** A whole per cent of a share (0.5 gives 50). */
export const wholePercent = (part: number, whole: number) => Math.round((part / whole) * 100);

/** How long ago a time stamp was, in words, or null when it is empty or does not parse. */
export function relativeAge(text: string | undefined, now: number): string | null {
  if (!text) return null;
  const then = Date.parse(text);
  if (!Number.isFinite(then)) return null;
  const minutes = Math.max(0, Math.round((now - then) / 60_000));
  if (minutes < 1) return "just now";
  if (minutes === 1) return "a minute ago";
  if (minutes < 60) return `${minutes} minutes ago`;
  const hours = Math.round(minutes / 60);
  if (hours === 1) return "an hour ago";
  if (hours < 24) return `${hours} hours ago`;
  const days = Math.round(hours / 24);
  return days === 1 ? "yesterday" : `${days} days ago`;
}

/** "12am", "1am" … "11am", "12pm", "1pm" … "11pm". */
export function hourLabel(hour: number): string {
  if (hour === 0) return "12am";
  if (hour < 12) return `${hour}am`;
  if (hour === 12) return "12pm";
  return `${hour - 12}pm`;
}

const pointFormats: Record<Grain, Intl.DateTimeFormatOptions> = {
  month: { month: "short", year: "numeric" },
  day: { weekday: "short", month: "short", day: "numeric" },
  hour: { weekday: "short", hour: "numeric" },
};

/** The name of a point of the given grain, in the user's locale ("Fri, Mar 8", "Mar 2024"). */
export function pointLabel(moment: number, grain: Grain): string {
  return new Date(moment).toLocaleString(undefined, pointFormats[grain]);
}

/** The short month name of a moment in the user's locale ("Mar"). */
export const shortMonth = (moment: number) =>
  new Date(moment).toLocaleString(undefined, { month: "short" });
