import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  fileNameOf,
  formatOptions,
  hiddenPlayersLine,
  moreWaitingLine,
  playerStatusPill,
  readRoster,
} from "../../../src/lobby/roster";
import type { RosterEntry } from "../../../src/lobby/vocabulary";
import { lobbyHarness, player, welcomed } from "./lobbyHarness";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T20:00:00Z"));
});
afterEach(() => void vi.useRealTimers());

const entry = (change: Partial<RosterEntry> = {}): RosterEntry => player(1, "Ramza", change);

describe("playerStatusPill", () => {
  it.each([
    [
      "in session while searching",
      { inSession: true, status: "searching" },
      "In a match",
      "modified",
    ],
    [
      "matched without the game",
      { gameRunning: false, status: "matched" },
      "In a match",
      "modified",
    ],
    ["away", { idle: true }, "Away", "modified"],
    [
      "idle without the game is not away",
      { gameRunning: false, idle: true },
      "Game not open",
      "unrecognized",
    ],
    ["searching", { status: "searching" }, "Looking for a game", "clean"],
    [
      "searching without the game",
      { gameRunning: false, status: "searching" },
      "Game not open",
      "unrecognized",
    ],
    ["ready", {}, "Ready", "clean"],
    ["an unknown status", { status: "lurking" }, "Ready", "clean"],
  ])("%s", (_case, change, label, tone) => {
    expect(playerStatusPill(entry(change))).toEqual({ label, tone });
  });
});

describe("reading the roster", () => {
  const roster = [
    player(1, "Ramza", { format: "allStars" }),
    player(2, "Agrias"),
    player(3, "Mustadio", { format: "rendezvous" }),
    player(4, "Orlandeau", { format: "allStars" }),
  ] as RosterEntry[];

  it("finds the own entry only by an id of the same type", () => {
    expect(readRoster(roster, "1", "standard", false).own).toBeNull();
    expect(readRoster(roster, "1", "standard", false).ownGameRunning).toBe(false);
    expect(readRoster(roster, 1, "standard", false).own?.nickname).toBe("Ramza");
  });

  it("filters the others by the selected format and counts the hidden", () => {
    const view = readRoster(roster, 1, "allStars", true);
    expect(view.shown.map((e) => e.nickname)).toEqual(["Orlandeau"]);
    expect(view.hidden).toBe(2);
    expect(readRoster(roster, 1, "allStars", false).shown).toHaveLength(3);
  });

  it("counts every format in the selector, the own entry included", () => {
    expect(formatOptions(roster).map((o) => o.label)).toEqual([
      "Standard (1)",
      "4v4 All-Stars (2)",
      "Rendezvous (1)",
    ]);
  });

  it.each([
    [1, null],
    [2, "1 more person is also waiting — you'll see them one at a time."],
    [3, "2 more people are also waiting — you'll see them one at a time."],
  ])("a queue of %i", (n, line) => {
    expect(moreWaitingLine(n)).toBe(line);
  });

  it.each([
    [1, "1 player is here, but playing a different format. Untick the filter to see everyone."],
    [2, "2 players are here, but playing a different format. Untick the filter to see everyone."],
  ])("%i hidden", (n, line) => {
    expect(hiddenPlayersLine(n)).toBe(line);
  });

  it.each([
    ["C:\\Users\\Ramza\\Documents\\Quorvale\\FFT WotL - Quorvale.iso", "FFT WotL - Quorvale.iso"],
    ["/home/player/Quorvale/FFT WotL - Quorvale.iso", "FFT WotL - Quorvale.iso"],
    ["C:\\Games/mixed\\game.iso", "game.iso"],
    ["game.iso", "game.iso"],
  ])("the launch note names %s by its file name", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe("receiving challenges", () => {
  it("queues one entry per challenger and alerts for each challenge", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias"), player(3, "Mustadio")]);
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    h.server({ type: "challenged", from: 3, nickname: "Mustadio" });
    expect(h.state().incoming).toEqual([
      { from: 2, nickname: "Agrias" },
      { from: 3, nickname: "Mustadio" },
    ]);
    expect(h.notes).toHaveLength(3);
    expect(h.notes[0]).toEqual({ title: "Challenge received", body: "Agrias wants to play you." });
    expect(h.flashes).toEqual([true, true, true]);
    expect(h.cues).toEqual(["cueChallenge", "cueChallenge", "cueChallenge"]);
  });

  it("plays no cue with sounds off", async () => {
    const h = lobbyHarness();
    h.settings.soundsEnabled = false;
    await welcomed(h);
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    expect(h.cues).toEqual([]);
    expect(h.notes).toHaveLength(1);
  });

  it("with the limit on, declines the fourth challenge within 10 minutes by itself, and every later one", async () => {
    const h = lobbyHarness();
    h.settings.limitRepeatChallenges = true;
    await welcomed(h);
    for (let i = 0; i < 3; i++) {
      h.server({ type: "challenged", from: 2, nickname: "Agrias" });
      await h.advance(60_000);
    }
    expect(h.sentOf("decline")).toEqual([]);
    h.sendFailure = "lobby connection closed";
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    await h.settle();
    expect(h.sentOf("decline")).toEqual([{ type: "decline", from: 2 }]);
    expect(h.state().toast).toBe("Ignoring repeat challenges from Agrias for a few minutes.");
    // The automatic decline's failure is not shown.
    expect(h.state().error).toBeNull();
    expect(h.notes).toHaveLength(3);
    expect(h.cues).toHaveLength(3);
    // Declined challenges count too: a minute later the oldest has not yet left the window.
    await h.advance(60_000);
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    expect(h.sentOf("decline")).toHaveLength(2);
    // Another challenger is counted on their own.
    h.server({ type: "challenged", from: 3, nickname: "Mustadio" });
    expect(h.sentOf("decline")).toHaveLength(2);
  });

  it("counts with the limit off, so switching it on declines the next one at once", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    for (let i = 0; i < 4; i++) h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    expect(h.sentOf("decline")).toEqual([]);
    expect(h.notes).toHaveLength(4);
    h.settings.limitRepeatChallenges = true;
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    expect(h.sentOf("decline")).toHaveLength(1);
    // Ten minutes after the first ones they have left the window.
    await h.advance(600_000);
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    expect(h.sentOf("decline")).toHaveLength(1);
  });

  it("answers the first queued challenge and drops every entry of that player", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.server({ type: "challenged", from: "p2", nickname: "Agrias" });
    h.server({ type: "challenged", from: "p3", nickname: "Mustadio" });
    h.flashes.length = 0;
    h.dispatch({ type: "answer", accept: false });
    expect(h.sent).toEqual([{ type: "decline", from: "p2" }]);
    expect(h.flashes).toEqual([false]);
    h.dispatch({ type: "answer", accept: true });
    expect(h.sent.at(-1)).toEqual({ type: "accept", from: "p3" });
    expect(h.state().incoming).toEqual([]);
    h.dispatch({ type: "answer", accept: true });
    expect(h.sent).toHaveLength(2);
  });

  it("drops a withdrawn challenge", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    h.server({ type: "challenged", from: 3, nickname: "Mustadio" });
    h.server({ type: "challengeWithdrawn", from: "2" });
    expect(h.state().incoming).toHaveLength(2);
    h.server({ type: "challengeWithdrawn", from: 2 });
    expect(h.state().incoming).toEqual([{ from: 3, nickname: "Mustadio" }]);
  });
});

describe("the own challenge", () => {
  it("is recorded at once, even when the send fails, and replaced by the next one", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias"), player(3, "Mustadio")]);
    h.sendFailure = "lobby connection closed";
    h.dispatch({ type: "challenge", id: 2, nickname: "Agrias" });
    await h.settle();
    expect(h.sent).toEqual([{ type: "challenge", target: 2 }]);
    expect(h.state().own).toEqual({ to: 2, nickname: "Agrias" });
    expect(h.state().error).toBe("lobby connection closed");
    h.sendFailure = null;
    h.dispatch({ type: "challenge", id: 3, nickname: "Mustadio" });
    expect(h.sentOf("cancelChallenge")).toEqual([]);
    expect(h.state().own).toEqual({ to: 3, nickname: "Mustadio" });
  });

  it.each([
    ["matched", { status: "matched" }],
    ["in session without being matched", { inSession: true }],
  ])("is withdrawn when its target shows as %s", async (_case, change) => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias")]);
    h.dispatch({ type: "challenge", id: 2, nickname: "Agrias" });
    h.server({ type: "roster", players: [player(1, "Ramza"), player(2, "Agrias", change)] });
    expect(h.sent).toEqual([{ type: "challenge", target: 2 }, { type: "cancelChallenge" }]);
    expect(h.state().own).toBeNull();
    expect(h.state().toast).toBe("Agrias is in a match now.");
  });

  it("is dropped without a word to the server when its target leaves", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias")]);
    h.dispatch({ type: "challenge", id: 2, nickname: "Agrias" });
    h.server({ type: "roster", players: [player(1, "Ramza")] });
    expect(h.sentOf("cancelChallenge")).toEqual([]);
    expect(h.state().own).toBeNull();
    expect(h.state().toast).toBe("Agrias left the lobby.");
  });

  it("ends on declined and expired only for its own target, but the toast always shows", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias"), player(3, "Mustadio")]);
    h.dispatch({ type: "challenge", id: 2, nickname: "Agrias" });
    h.server({ type: "declined", by: 3, nickname: "Mustadio" });
    expect(h.state().own).not.toBeNull();
    expect(h.state().toast).toBe("Mustadio declined.");
    h.server({ type: "challengeExpired", target: 2, nickname: "Agrias", reason: "they left" });
    expect(h.state().own).toBeNull();
    expect(h.state().toast).toBe("Your challenge to Agrias is off — they left.");
  });

  it("can be cancelled", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias")]);
    h.dispatch({ type: "challenge", id: 2, nickname: "Agrias" });
    h.dispatch({ type: "cancelChallenge" });
    expect(h.sent.at(-1)).toEqual({ type: "cancelChallenge" });
    expect(h.state().own).toBeNull();
  });
});

describe("the format", () => {
  it("is sent only when the player changes it", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.server({ type: "roster", players: [player(1, "Ramza", { format: "rendezvous" })] });
    expect(h.state().selectedFormat).toBe("standard");
    h.dispatch({ type: "selectFormat", format: "allStars" });
    expect(h.sent).toEqual([{ type: "setFormat", format: "allStars" }]);
  });
});
