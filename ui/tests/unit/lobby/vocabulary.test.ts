import { describe, expect, it } from "vitest";
import { parseServerLine, sameId } from "../../../src/lobby/vocabulary";
import { player } from "./lobbyHarness";

const line = (o: unknown) => JSON.stringify(o);
const entry = (change: Record<string, unknown> = {}) => player(1, "Ramza", change);

describe("reading a server line", () => {
  it.each([
    ["welcome", { type: "welcome", you: 7 }, { type: "welcome", you: 7 }],
    [
      "updateRequired without yours",
      { type: "updateRequired", required: "0.14.0" },
      { type: "updateRequired", yours: null, required: "0.14.0" },
    ],
    [
      "updateRequired with yours null",
      { type: "updateRequired", yours: null, required: "0.14.0" },
      { type: "updateRequired", yours: null, required: "0.14.0" },
    ],
    [
      "chat without mine",
      { type: "chat", nickname: "Agrias", text: "hi" },
      { type: "chat", mine: false, nickname: "Agrias", text: "hi" },
    ],
    [
      "chat with mine 1",
      { type: "chat", mine: 1, nickname: "A", text: "x" },
      { type: "chat", mine: true, nickname: "A", text: "x" },
    ],
    [
      "chatTooFast without retryInMs",
      { type: "chatTooFast" },
      { type: "chatTooFast", retryInMs: 0 },
    ],
    [
      "chatTooFast with a text wait",
      { type: "chatTooFast", retryInMs: "9" },
      { type: "chatTooFast", retryInMs: 0 },
    ],
    ["matchEnded", { type: "matchEnded", extra: [1, 2] }, { type: "matchEnded" }],
    [
      "mapChoice without yourPick",
      {
        type: "mapChoice",
        opponent: "Agrias",
        round: 1,
        choices: [{ name: "Gollund", size: "Medium" }],
        seconds: 20,
        opponentPicked: false,
      },
      {
        type: "mapChoice",
        opponent: "Agrias",
        round: 1,
        choices: [{ name: "Gollund", size: "Medium" }],
        seconds: 20,
        yourPick: null,
        opponentPicked: false,
      },
    ],
    [
      "match without map or openWithinMs",
      { type: "match", role: "join", opponent: "Agrias", opponentId: "p2", countdownMs: 5000 },
      {
        type: "match",
        role: "join",
        opponent: "Agrias",
        opponentId: "p2",
        countdownMs: 5000,
        openWithinMs: null,
        map: null,
      },
    ],
    [
      "match with a map of odd fields",
      {
        type: "match",
        role: "host",
        opponent: "A",
        opponentId: 2,
        countdownMs: 0,
        openWithinMs: 60000,
        map: { decided: 5, name: "Gollund" },
      },
      {
        type: "match",
        role: "host",
        opponent: "A",
        opponentId: 2,
        countdownMs: 0,
        openWithinMs: 60000,
        map: { decided: null, name: "Gollund", size: null, format: null },
      },
    ],
    [
      "matchStarted keeps verified as given",
      { type: "matchStarted", opponent: "A", verified: { by: "relay" } },
      { type: "matchStarted", opponent: "A", verified: { by: "relay" }, map: null },
    ],
  ])("%s", (_case, message, expected) => {
    expect(parseServerLine(line(message))).toEqual(expected);
  });

  it.each([
    ["not JSON", "{type: welcome}"],
    ["empty line", ""],
    ["a JSON array", "[1,2]"],
    ["a JSON string", '"welcome"'],
    ["null", "null"],
    ["no type", line({ you: 1 })],
    ["a numeric type", line({ type: 5 })],
    ["an unknown kind", line({ type: "hello", you: 1 })],
    ["a kind named after Object's prototype", line({ type: "constructor" })],
    ["toString as kind", line({ type: "toString" })],
    ["__proto__ as kind", line({ type: "__proto__" })],
    ["welcome without you", line({ type: "welcome" })],
    [
      "a nickname that is markup in an object",
      line({ type: "challenged", from: 1, nickname: { __html: "<b>x</b>" } }),
    ],
    ["roster without a list", line({ type: "roster", players: { 0: entry() } })],
    [
      "mapChoice without choices",
      line({ type: "mapChoice", opponent: "A", round: 1, seconds: 20, opponentPicked: false }),
    ],
    [
      "mapChoice with one broken choice (a pick is an index into the list)",
      line({
        type: "mapChoice",
        opponent: "A",
        round: 1,
        choices: [{ name: "Gollund", size: "M" }, { name: 3 }],
        seconds: 20,
        opponentPicked: false,
      }),
    ],
    [
      "an infinite countdown",
      '{"type":"match","role":"host","opponent":"A","opponentId":1,"countdownMs":1e999}',
    ],
    [
      "a countdown given as text",
      line({ type: "match", role: "host", opponent: "A", opponentId: 1, countdownMs: "5000" }),
    ],
    ["error without message", line({ type: "error", text: "bad" })],
    ["chat with a number as text", line({ type: "chat", nickname: "A", text: 5 })],
  ])("drops %s", (_case, text) => {
    expect(parseServerLine(text)).toBeNull();
  });

  it("reads fields from the object itself, never from its prototype", () => {
    // A line without `text` must not pick up Object.prototype's members or a smuggled prototype.
    expect(parseServerLine('{"type":"error","__proto__":{"message":"injected"}}')).toBeNull();
    expect(parseServerLine('{"type":"chatClosed","constructor":"x"}')).toBeNull();
  });

  it("leaves out malformed roster entries and keeps the others in order", () => {
    const parsed = parseServerLine(
      line({
        type: "roster",
        players: [
          entry({ id: 1 }),
          "Ramza",
          entry({ id: 2, idle: "no" }),
          entry({ id: 3 }),
          null,
          entry({ id: 4, nickname: undefined }),
        ],
      }),
    );
    expect(parsed?.type === "roster" && parsed.players.map((p) => p.id)).toEqual([1, 3]);
  });
});

describe("comparing player ids", () => {
  it.each([
    [7, 7, true],
    [7, "7", false],
    ["p1", "p1", true],
    [true, 1, false],
    [null, null, true],
    [0, false, false],
    [undefined, undefined, false],
    [7, undefined, false],
    [{ a: 1, b: [2] }, { b: [2], a: 1 }, true],
    [{ a: 1 }, { a: "1" }, false],
    [[1, 2], [1, 2], true],
    [[1, 2], { 0: 1, 1: 2 }, false],
  ])("%j and %j: %s", (a, b, same) => {
    expect(sameId(a, b)).toBe(same);
  });
});
