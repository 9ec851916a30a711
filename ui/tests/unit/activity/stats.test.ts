import { describe, expect, it } from "vitest";
import { notAnObjectText, parseLobbyStats, type LobbyStats } from "../../../src/activity/stats";
import { parseStats } from "../../../src/app/stats";

describe("reading the statistics document", () => {
  it("keeps a well-formed document's values, in their published order", () => {
    const doc = {
      source: "Lobby <b>East</b>",
      generatedAt: "2024-03-08T20:00:00Z",
      now: { online: 12, inMatch: 4 },
      totals: { matches: 300, completed: 270 },
      startSeconds: { median: 18, p90: 41.5, samples: 250 },
      startByFormat: [{ name: "Standard", median: 17, p90: 31, samples: 200 }],
      reasons: [
        { reason: "Opponent never opened the game", count: 20 },
        { reason: "Desync", count: 10 },
      ],
      formats: [
        { name: "Standard", count: 200 },
        { name: "Melee", count: 100 },
      ],
      hourly: [{ t: "2024-03-08T19:00:00Z", peak: 9, matches: 2 }],
      daily: [],
    };
    expect(parseLobbyStats(JSON.stringify(doc))).toEqual({
      ...doc,
      hourly: [{ t: "2024-03-08T19:00:00Z", time: Date.UTC(2024, 2, 8, 19), peak: 9, matches: 2 }],
    });
  });

  it.each<[string, string, LobbyStats]>([
    ["an empty object", "{}", {}],
    [
      "values of the wrong type count as missing",
      JSON.stringify({
        source: 5,
        generatedAt: null,
        now: [1, 2],
        totals: "many",
        startSeconds: { median: "18", p90: true, samples: null },
        startByFormat: { name: "x" },
        reasons: "none",
        formats: 3,
        hourly: {},
        daily: null,
        monthly: "2024",
      }),
      { startSeconds: {} },
    ],
    [
      "numbers too large for the page count as missing",
      '{"now":{"online":1e999,"inMatch":-1e999},"totals":{"matches":5}}',
      { now: {}, totals: { matches: 5 } },
    ],
    [
      "list entries that are not objects are dropped; missing names read empty",
      JSON.stringify({
        formats: [null, 7, "Melee", [], { count: 3 }, { name: ["x"], count: "3" }],
        reasons: [{ reason: "Left", count: 2 }, false],
        startByFormat: [{ median: 3 }],
      }),
      {
        formats: [{ name: "", count: 3 }, { name: "" }],
        reasons: [{ reason: "Left", count: 2 }],
        startByFormat: [{ name: "", median: 3 }],
      },
    ],
    [
      "points without a readable time stamp are dropped; a missing peak or matches is 0",
      JSON.stringify({
        hourly: [
          { t: "yesterday-ish", peak: 5 },
          { peak: 5 },
          { t: 1709924400000, peak: 5 },
          "2024-03-08T19:00:00Z",
          { t: "2024-03-08T19:00:00Z" },
          { t: "2024-03-08T20:00:00Z", peak: "7", matches: Infinity },
        ],
        monthly: [{ t: "" }],
      }),
      {
        hourly: [
          { t: "2024-03-08T19:00:00Z", time: Date.UTC(2024, 2, 8, 19), peak: 0, matches: 0 },
          { t: "2024-03-08T20:00:00Z", time: Date.UTC(2024, 2, 8, 20), peak: 0, matches: 0 },
        ],
        monthly: [],
      },
    ],
  ])("%s", (_, text, expected) => {
    expect(parseLobbyStats(text)).toEqual(expected);
  });

  it("cannot be steered by keys that name object internals", () => {
    const stats = parseLobbyStats(
      '{"__proto__":{"polluted":1},"constructor":{"x":1},"now":{"__proto__":{"online":3}}}',
    );
    expect(stats).toEqual({ now: {} });
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  it.each([
    ["not JSON at all", "<html>502 Bad Gateway</html>", /JSON/],
    ["cut short", '{"now":{"online":3}', /JSON/],
    ["an array", "[]", notAnObjectText],
    ["null", "null", notAnObjectText],
    ["a number", "42", notAnObjectText],
    ["a JSON string", '"{}"', notAnObjectText],
  ])("refuses a document that is %s with the parser's text", (_, text, message) => {
    expect(() => parseStats(text)).toThrow(message);
  });

  it("refuses a reply that is not text", () => {
    expect(() => parseStats({ now: { online: 3 } })).toThrow("did not arrive as text");
  });
});
