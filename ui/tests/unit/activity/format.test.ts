import { describe, expect, it } from "vitest";
import { formatCount, formatDuration, hourLabel, relativeAge } from "../../../src/activity/format";

describe("the dashboard's formatters", () => {
  it.each<[unknown, string]>([
    [0, "0"],
    [1234567, (1234567).toLocaleString()],
    [2.5, (2.5).toLocaleString()],
    [undefined, "—"],
    [null, "—"],
    [NaN, "—"],
    [Infinity, "—"],
    ["12", "—"],
  ])("formatCount(%j) is %j", (v, text) => {
    expect(formatCount(v)).toBe(text);
  });

  it.each<[unknown, string]>([
    [undefined, "—"],
    [NaN, "—"],
    [-Infinity, "—"],
    ["20", "—"],
    [0, "0s"],
    [20.4, "20s"],
    [59.4, "59s"],
    [59.6, "60s"],
    [60, "1m 0s"],
    [119.6, "1m 60s"],
    [754, "12m 34s"],
  ])("formatDuration(%j) is %j", (s, text) => {
    expect(formatDuration(s)).toBe(text);
  });

  it.each([
    [0, "12am"],
    [1, "1am"],
    [11, "11am"],
    [12, "12pm"],
    [13, "1pm"],
    [23, "11pm"],
  ])("hourLabel(%i) is %s", (h, text) => {
    expect(hourLabel(h)).toBe(text);
  });

  const now = Date.UTC(2024, 2, 8, 12, 0, 0);
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const minute = 60_000;
  it.each<[string | undefined, string | null]>([
    [undefined, null],
    ["", null],
    ["last Tuesday", null],
    [ago(29_000), "just now"],
    [ago(-5 * minute), "just now"],
    [ago(31_000), "a minute ago"],
    [ago(59 * minute), "59 minutes ago"],
    [ago(89 * minute), "an hour ago"],
    [ago(90 * minute), "2 hours ago"],
    [ago(23 * 60 * minute), "23 hours ago"],
    [ago(23.5 * 60 * minute), "yesterday"],
    [ago(36 * 60 * minute), "2 days ago"],
    [ago(400 * 24 * 60 * minute), "400 days ago"],
  ])("relativeAge(%j) is %j", (text, words) => {
    expect(relativeAge(text, now)).toBe(words);
  });
});
