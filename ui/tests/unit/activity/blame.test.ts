import { describe, expect, it } from "vitest";
import {
  blameFactors,
  describeCorrelation,
  mercuryRetrograde,
  moonLit,
  pearsonR,
} from "../../../src/activity/blame";
import { inZone, local } from "./helpers";

inZone();

const factor = (id: string) => blameFactors.find((f) => f.id === id)!;
const words = (id: string, moment: number) => factor(id).say(factor(id).at(moment));

describe("the blame-it-on factors", () => {
  it("come in button order with their wording kind", () => {
    expect(blameFactors.map((f) => `${f.label}${f.plausible ? "" : " (absurd)"}`)).toEqual([
      "Moon (absurd)",
      "Mercury (absurd)",
      "Payday",
      "Time of day",
      "Christmas",
      "Zodiac (absurd)",
      "Weekend",
    ]);
  });

  it.each<[string, number, string]>([
    ["monthday", local(2024, 1, 31, 12), "1 day from payday"],
    ["monthday", local(2024, 3, 8, 12), "7 days from payday"],
    ["monthday", local(2024, 3, 23, 12), "8 days from payday"],
    ["monthday", local(2024, 3, 15, 12), "0 days from payday"],
    ["monthday", local(2024, 3, 1, 0), "0 days from payday"],
    ["hour", local(2024, 3, 8, 7, 30), "11.5h from 8pm"],
    ["hour", local(2024, 3, 8, 2, 0), "6.0h from 8pm"],
    ["hour", local(2024, 3, 8, 20, 0), "0.0h from 8pm"],
    ["hour", local(2024, 3, 8, 8, 0), "12.0h from 8pm"],
    ["christmas", local(2024, 12, 26, 0), "364 days from Christmas"],
    ["christmas", local(2024, 12, 25, 18), "1 days from Christmas"],
    ["christmas", local(2024, 12, 24, 0), "1 days from Christmas"],
    ["christmas", local(2024, 1, 1, 0), "359 days from Christmas"],
    ["weekend", local(2024, 3, 9, 12), "weekend"],
    ["weekend", local(2024, 3, 10, 23, 59), "weekend"],
    ["weekend", local(2024, 3, 11, 0, 0), "weekday"],
    ["zodiac", Date.UTC(2024, 2, 20, 12), "Aries"],
    ["zodiac", Date.UTC(2024, 6, 1), "Cancer"],
    ["zodiac", Date.UTC(2024, 0, 15), "Capricorn"],
    ["zodiac", Date.UTC(2024, 2, 19), "Pisces"],
    ["mercury", Date.UTC(2024, 3, 15), "in retrograde"],
    ["mercury", Date.UTC(2024, 5, 15), "moving normally"],
    ["moon", Date.UTC(2024, 0, 25, 17, 54), "100% lit"],
    ["moon", Date.UTC(2024, 0, 11, 11, 57), "0% lit"],
  ])("%s at %d reads %j", (id, moment, text) => {
    expect(words(id, moment)).toBe(text);
  });

  it("counts paydays, hours and Christmas as closeness: nearer is higher", () => {
    expect(factor("monthday").at(local(2024, 3, 14))).toBeGreaterThan(
      factor("monthday").at(local(2024, 3, 10)),
    );
    expect(factor("hour").at(local(2024, 3, 8, 19))).toBe(-1);
    expect(factor("hour").at(local(2024, 3, 8, 21))).toBe(-1);
    expect(factor("christmas").at(local(2024, 12, 26, 0))).toBe(-364);
  });

  it("reads the zodiac from the local year's 20 March at midnight UTC", () => {
    expect(factor("zodiac").at(Date.UTC(2024, 2, 20))).toBe(0);
    const angle = factor("zodiac").at(Date.UTC(2024, 2, 19));
    expect(angle).toBeGreaterThan(359);
    expect(angle).toBeLessThan(360);
  });

  it("has the moon new at the reference moment and full half a cycle later", () => {
    const newMoon = Date.UTC(2000, 0, 6, 18, 14);
    expect(moonLit(newMoon)).toBeCloseTo(0, 12);
    expect(moonLit(newMoon + (29.530588853 / 2) * 86_400_000)).toBeCloseTo(1, 12);
    expect(moonLit(newMoon - 29.530588853 * 86_400_000 * 300)).toBeCloseTo(0, 6);
  });

  it.each<[string, number, number, boolean]>([
    ["spring 2024", 2024, 4, true],
    ["summer 2024", 2024, 8, true],
    ["winter 2024", 2024, 12, true],
    ["early summer 2024", 2024, 6, false],
    ["autumn 2024", 2024, 10, false],
  ])("Mercury in %s is retrograde: %s", (_, year, month, retro) => {
    // Mid-month, well inside or outside the published retrograde periods of that year.
    expect(mercuryRetrograde(Date.UTC(year, month - 1, month === 12 ? 5 : 14))).toBe(retro);
  });
});

describe("the correlation and its words", () => {
  it.each<[string, number[], number[], number | null]>([
    ["fewer than three values", [1, 2], [2, 4], null],
    ["a flat first list", [3, 3, 3, 3], [1, 2, 3, 4], null],
    ["a flat second list", [1, 2, 3], [5, 5, 5], null],
    ["a flat list whose mean rounds away from its value", [0.1, 0.1, 0.1], [1, 2, 3], null],
    ["a perfect rise", [1, 2, 3, 4], [10, 20, 30, 40], 1],
    ["a perfect fall", [1, 2, 3], [3, 2, 1], -1],
    ["lists of different lengths use the shorter", [1, 2, 3, 100], [1, 2, 3], 1],
    ["no relationship", [1, 2, 3, 4], [1, -1, -1, 1], 0],
  ])("%s", (_, x, y, r) => {
    const got = pearsonR(x, y);
    if (r === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(r, 12);
  });

  it("matches a worked example", () => {
    expect(pearsonR([1, 2, 3, 4, 5], [2, 4, 5, 4, 5])).toBeCloseTo(0.7745966692, 9);
  });

  it.each<[number | null, boolean, string]>([
    [null, true, "Nothing to compare — this didn't change over this range."],
    [null, false, "Nothing to compare — this didn't change over this range."],
    [0.19, true, "No relationship worth the name."],
    [-0.19, false, "No relationship worth the name."],
    [0.2, true, "A faint tendency towards more players."],
    [-0.3, true, "A faint tendency towards fewer players."],
    [
      0.2,
      false,
      "A faint wobble in the same direction. It means nothing — with 168 readings, something always looks like it lines up.",
    ],
    [-0.5, true, "A real pattern: fewer players."],
    [0.4, true, "A real pattern: more players."],
    [
      0.69,
      false,
      "Looks like a pattern, and isn't one. Coincidence at this sample size is ordinary, not remarkable.",
    ],
    [0.7, true, "Strong — this is genuinely when people play."],
    [-1, true, "Strong — this is genuinely when people play."],
    [
      0.7,
      false,
      "Suspiciously strong. Check what else moves on the same clock before believing it.",
    ],
  ])("describeCorrelation(%s, plausible %s)", (r, plausible, text) => {
    expect(describeCorrelation(r, plausible)).toBe(text);
  });
});
