import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flowCard } from "../../../src/lobby/state";
import { mapDecidedLabel, minutesAndSeconds, voteNote } from "../../../src/lobby/wording";
import { lobbyHarness, mapChoice, matchMessage, player, welcomed } from "./lobbyHarness";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T20:00:00Z"));
});
afterEach(() => void vi.useRealTimers());

async function inLobby(others = [player(2, "Agrias")]) {
  const h = lobbyHarness();
  await welcomed(h, others);
  return h;
}

describe("the map vote", () => {
  it("opens with a cue and a flash, clears the challenges and empties an earlier chat", async () => {
    const h = await inLobby();
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    h.dispatch({ type: "challenge", id: 2, nickname: "Agrias" });
    h.server({ type: "chat", nickname: "Mustadio", text: "gg" });
    h.cues.length = 0;
    h.flashes.length = 0;
    h.notes.length = 0;
    h.server(mapChoice());
    const s = h.state();
    expect(flowCard(s)).toBe("vote");
    expect(s.incoming).toEqual([]);
    expect(s.own).toBeNull();
    expect(s.chat).toMatchObject({ partner: "Agrias", log: { length: 0 }, unread: 0 });
    expect(s.voteClock).toBe(20);
    expect(h.cues).toEqual(["cueFound"]);
    expect(h.flashes).toEqual([true]);
    expect(h.notes).toEqual([]);
  });

  it("a second message of the round keeps the chat, the clock and stays quiet; round 2 restarts the clock", async () => {
    const h = await inLobby();
    h.server(mapChoice());
    await h.advance(3000);
    h.server({ type: "chat", nickname: "Agrias", text: "hi" });
    h.cues.length = 0;
    h.server(mapChoice({ opponentPicked: true }));
    expect(h.state().voteClock).toBe(17);
    expect(h.state().chat.log).toHaveLength(1);
    expect(h.cues).toEqual([]);
    await h.advance(1000);
    expect(h.state().voteClock).toBe(16);
    h.server(mapChoice({ round: 2, seconds: 15, choices: [{ name: "Gollund", size: "M" }] }));
    expect(h.state().voteClock).toBe(15);
    expect(h.cues).toEqual([]);
    await h.advance(20_000);
    expect(h.state().voteClock).toBe(0);
  });

  it("sends a pick as the index and shows it only when the server echoes it", async () => {
    const h = await inLobby();
    h.server(mapChoice());
    h.dispatch({ type: "pickMap", choice: 1 });
    h.dispatch({ type: "pickMap", choice: 7 });
    expect(h.sent).toEqual([{ type: "pickMap", choice: 1 }]);
    expect(h.state().vote?.yourPick).toBeNull();
    h.server(mapChoice({ yourPick: 1 }));
    expect(h.state().vote?.yourPick).toBe(1);
  });

  it.each([
    [null, false, 1, "Choose one. You won't see their pick until you've both chosen."],
    [null, true, 1, "They've chosen. Their pick stays hidden until you've made yours."],
    [0, false, 2, "Locked in. Waiting for them."],
    [2, true, 2, "Both in — settling it now."],
  ])("note for pick %j, opponent picked %s, round %i", (pick, theirs, round, first) => {
    const [line, second] = voteNote(pick, theirs, round);
    expect(line).toBe(first);
    expect(second).toMatch(round === 1 ? /^Agree and you play/ : /^These are the two/);
  });
});

describe("the match card", () => {
  it("a match with countdown 0 plays Go at once and never ticks", async () => {
    const h = await inLobby();
    h.server(matchMessage({ countdownMs: 0 }));
    expect(h.state().countdown).toBe(0);
    expect(h.cues).toEqual(["cueGo"]);
    await h.advance(10_000);
    expect(h.cues).toEqual(["cueGo"]);
  });

  it("a countdown of 7000 ticks at 5 to 1 and plays Go at 0", async () => {
    const h = await inLobby();
    h.server(matchMessage({ role: "join", countdownMs: 7000 }));
    expect(h.state().countdown).toBe(7);
    const seen: number[] = [];
    for (let i = 0; i < 8; i++) {
      await h.advance(1000);
      seen.push(h.state().countdown);
    }
    expect(seen).toEqual([6, 5, 4, 3, 2, 1, 0, 0]);
    expect(h.cues).toEqual([
      "cueFound",
      "cueTick",
      "cueTick",
      "cueTick",
      "cueTick",
      "cueTick",
      "cueGo",
    ]);
  });

  it("a countdown of 2400 starts at 2", async () => {
    const h = await inLobby();
    h.server(matchMessage({ countdownMs: 2400 }));
    expect(h.state().countdown).toBe(2);
  });

  it("notifies with the role and the format's wording", async () => {
    const h = await inLobby();
    h.server(matchMessage({ role: "host" }));
    h.dispatch({ type: "selectFormat", format: "rendezvous" });
    h.server(matchMessage({ role: "guest", opponent: "Mustadio" }));
    expect(h.notes).toEqual([
      {
        title: "Match found — you're hosting",
        body: "Agrias. Go to Tavern → Melee → Host Melee Battle.",
      },
      {
        title: "Match found — you're joining",
        body: "Mustadio. Head to the tavern and join your Rendezvous.",
      },
    ]);
  });

  it("a host going at once, never confirmed, is sent back after 90 s with a toast naming the opponent", async () => {
    const h = await inLobby();
    h.server(matchMessage({ countdownMs: 0 }));
    await h.advance(89_999);
    expect(h.sentOf("endMatch")).toEqual([]);
    await h.advance(1);
    expect(h.sentOf("endMatch")).toHaveLength(1);
    expect(h.state().match).toBeNull();
    expect(h.state().toast).toBe(
      "The lobby never confirmed Agrias went in. You can still message them below.",
    );
  });

  it("after matchStarted the same card closes silently 55 s after that message", async () => {
    const h = await inLobby();
    h.server(matchMessage({ countdownMs: 0 }));
    await h.advance(60_000);
    h.server({ type: "matchStarted", opponent: "Agrias", verified: true });
    await h.advance(54_999);
    expect(h.state().match).not.toBeNull();
    await h.advance(1);
    expect(h.state().match).toBeNull();
    expect(h.sentOf("endMatch")).toHaveLength(1);
    expect(h.state().toast).toBeNull();
  });

  it("a joiner with a 10 s countdown is back in the roster 65 s after the match", async () => {
    const h = await inLobby();
    h.server(matchMessage({ role: "join", countdownMs: 10_000 }));
    await h.advance(64_999);
    expect(flowCard(h.state())).toBe("match");
    await h.advance(1);
    expect(flowCard(h.state())).toBeNull();
  });

  it("survives a countdown too long for the browser's timers", async () => {
    const h = await inLobby();
    h.server(matchMessage({ role: "join", countdownMs: 3e9 }));
    await h.advance(60_000);
    expect(flowCard(h.state())).toBe("match");
    expect(h.sentOf("endMatch")).toEqual([]);
  });

  it.each([
    [25_000, 0, 25],
    [60_000, 30_000, 30],
  ])("a deadline of %i ms warns once, %i ms in, with %i s left", async (within, after, left) => {
    const h = await inLobby();
    h.server(matchMessage({ openWithinMs: within }));
    await h.advance(after);
    expect(h.cues).toEqual(["cueGo", "cueHurry"]);
    expect(h.notes.at(-1)).toEqual({
      title: "Your opponent is waiting",
      body: `Please start Host Melee Battle within ${left} seconds, or this match will be called off.`,
    });
    expect(h.state().deadlineRemaining).toBe(left);
    await h.advance(within - after);
    expect(h.cues.filter((c) => c === "cueHurry")).toHaveLength(1);
    expect(h.state().deadlineRemaining).toBe(0);
    expect(h.sentOf("endMatch")).toEqual([]);
  });

  it("a second match with a new deadline warns again; a joiner gets no deadline", async () => {
    const h = await inLobby();
    h.server(matchMessage({ openWithinMs: 20_000 }));
    h.server(matchMessage({ openWithinMs: 20_000 }));
    expect(h.cues.filter((c) => c === "cueHurry")).toHaveLength(2);
    h.server(matchMessage({ role: "join", openWithinMs: 20_000 }));
    expect(h.state().deadline).toBeNull();
  });

  it("a deadline ends with matchStarted, and with the match it belongs to", async () => {
    const h = await inLobby();
    h.server(matchMessage({ openWithinMs: 120_000 }));
    h.server({ type: "matchStarted", opponent: "Agrias", verified: null });
    expect(h.state().deadline).toBeNull();
    h.server(matchMessage({ openWithinMs: 120_000 }));
    h.server(mapChoice());
    await h.advance(120_000);
    expect(h.notes.filter((n) => n.title === "Your opponent is waiting")).toEqual([]);
  });

  it.each([
    ["during the countdown", 5000, "Your opponent backed out before the countdown finished."],
    ["after Go", 0, null],
  ])("matchEnded %s", async (_case, countdownMs, toast) => {
    const h = await inLobby();
    h.server(matchMessage({ role: "join", countdownMs }));
    h.server({ type: "chat", nickname: "Agrias", text: "sorry" });
    h.server({ type: "matchEnded" });
    expect(h.state().match).toBeNull();
    expect(h.state().toast).toBe(toast);
    expect(h.state().chat.log).toHaveLength(1);
  });

  it("matchAborted ends the flow and the chat, with the reason as toast", async () => {
    const h = await inLobby();
    h.server(matchMessage());
    h.server({ type: "chat", nickname: "Agrias", text: "hm" });
    h.server({ type: "matchAborted", reason: "Agrias left the lobby" });
    expect(flowCard(h.state())).toBeNull();
    expect(h.state().chat).toMatchObject({ partner: null, log: { length: 0 }, open: false });
    expect(h.state().toast).toBe("Agrias left the lobby");
  });

  it("Try again ends the match and challenges the opponent again", async () => {
    const h = await inLobby();
    h.server(matchMessage({ opponentId: 2 }));
    h.dispatch({ type: "tryAgain" });
    expect(h.sent).toEqual([{ type: "endMatch" }, { type: "challenge", target: 2 }]);
    expect(h.state().own).toEqual({ to: 2, nickname: "Agrias" });
    expect(h.state().toast).toBe("Asked Agrias to go again.");
  });

  it("Try again while the roster still shows the opponent matched withdraws at once", async () => {
    const h = await inLobby([player(2, "Agrias", { status: "matched" })]);
    h.server(matchMessage({ opponentId: 2 }));
    h.dispatch({ type: "tryAgain" });
    expect(h.sent.map((m) => m.type)).toEqual(["endMatch", "challenge", "cancelChallenge"]);
    expect(h.state().own).toBeNull();
    expect(h.state().toast).toBe("Agrias is in a match now.");
  });

  it.each([
    [5000, "Match called off."],
    [0, "Back in the lobby."],
  ])("leaving a match with countdown %i", async (countdownMs, toast) => {
    const h = await inLobby();
    h.server(matchMessage({ countdownMs }));
    h.dispatch({ type: "leaveMatch" });
    expect(h.sent).toEqual([{ type: "endMatch" }]);
    expect(h.state().match).toBeNull();
    expect(h.state().toast).toBe(toast);
  });
});

describe("standby", () => {
  it("plays its cue once, ends with matchStarted and can be cancelled", async () => {
    const h = await inLobby();
    h.server({ type: "standby", opponent: "Agrias", message: "Hold on." });
    h.server({ type: "standby", opponent: "Agrias", message: "Still holding." });
    expect(h.cues).toEqual(["cueFound"]);
    expect(h.state().standby?.message).toBe("Still holding.");
    h.server({ type: "matchStarted", opponent: "Agrias", verified: true });
    expect(h.state().standby).toBeNull();
    h.server({ type: "standby", opponent: "Agrias", message: "Again." });
    expect(h.cues).toEqual(["cueFound", "cueFound"]);
    h.dispatch({ type: "cancelStandby" });
    expect(h.sent).toEqual([{ type: "endMatch" }]);
    expect(flowCard(h.state())).toBeNull();
    expect(h.state().toast).toBe("Match called off.");
  });
});

describe("match wording", () => {
  it.each([
    ["agreed", "Your map — you both picked it"],
    ["yoursAlone", "Your map — your pick; they never voted"],
    ["theirsAlone", "Your map — you missed the vote, so theirs stands"],
    ["drawn", "Your map — no agreement, so it was drawn"],
    ["coinToss", "Your map"],
    ["constructor", "Your map"],
    [null, "Your map"],
  ])("decided %j", (decided, label) => {
    expect(mapDecidedLabel({ decided, name: "Gollund", size: "M", format: "Standard" })).toBe(
      label,
    );
  });

  it.each([
    [95, "1:35"],
    [30, "0:30"],
    [0, "0:00"],
    [600, "10:00"],
  ])("%i s reads %s", (s, text) => {
    expect(minutesAndSeconds(s)).toBe(text);
  });
});
