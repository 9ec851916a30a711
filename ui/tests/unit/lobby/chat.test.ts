import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { capCompose, COMPOSE_LIMIT } from "../../../src/lobby/state";
import { lobbyHarness, matchMessage, player, welcomed } from "./lobbyHarness";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T20:00:00Z"));
});
afterEach(() => void vi.useRealTimers());

async function talking(options: { focused?: boolean } = {}) {
  const h = lobbyHarness(options);
  await welcomed(h, [player(2, "Agrias")]);
  h.server(matchMessage());
  h.cues.length = 0;
  h.notes.length = 0;
  h.flashes.length = 0;
  h.sent.length = 0;
  return h;
}

describe("lines from the partner", () => {
  it.each([
    ["focused", true, false, ["cueChirp"], 0],
    ["in the background", false, false, ["cueChirp"], 1],
    ["muted in the background", false, true, [], 0],
  ])("%s", async (_case, focused, muted, cues, alerts) => {
    const h = await talking({ focused });
    if (muted) h.dispatch({ type: "chatMute" });
    h.server({ type: "chat", nickname: "Agrias", text: "you there? shit" });
    expect(h.cues).toEqual(cues);
    expect(h.flashes).toHaveLength(alerts);
    expect(h.notes).toEqual(alerts ? [{ title: "Agrias says", body: "you there? shit" }] : []);
    // Logged and counted either way.
    expect([...h.state().chat.log]).toEqual([
      { mine: false, nickname: "Agrias", text: "you there? shit" },
    ]);
    expect(h.state().chat.unread).toBe(1);
  });

  it("follows the window's focus", async () => {
    const h = await talking({ focused: true });
    h.focus(false);
    h.server({ type: "chat", nickname: "Agrias", text: "hello" });
    expect(h.notes).toHaveLength(1);
  });

  it("counts no own line, and nothing while open", async () => {
    const h = await talking({ focused: false });
    h.server({ type: "chat", mine: true, nickname: "Ramza", text: "hi" });
    expect(h.state().chat.unread).toBe(0);
    expect(h.cues).toEqual([]);
    h.server({ type: "chat", nickname: "Agrias", text: "a" });
    h.server({ type: "chat", nickname: "Agrias", text: "b" });
    expect(h.state().chat.unread).toBe(2);
    h.dispatch({ type: "chatToggle" });
    expect(h.state().chat.unread).toBe(0);
    h.server({ type: "chat", nickname: "Agrias", text: "c" });
    expect(h.state().chat.unread).toBe(0);
  });

  it("with sounds off, no chirp", async () => {
    const h = await talking();
    h.settings.soundsEnabled = false;
    h.server({ type: "chat", nickname: "Agrias", text: "a" });
    expect(h.cues).toEqual([]);
  });
});

describe("sending", () => {
  it.each([
    ["  gg wp  ", "gg wp"],
    ["\tline\n", "line"],
  ])("sends %j trimmed and empties the field", async (typed, sent) => {
    const h = await talking();
    h.dispatch({ type: "compose", text: typed });
    h.dispatch({ type: "sendChat" });
    expect(h.sent).toEqual([{ type: "chat", text: sent }]);
    expect(h.state().chat.compose).toBe("");
    // Shown only when the server sends it back.
    expect(h.state().chat.log).toHaveLength(0);
  });

  it("sends nothing for blanks only", async () => {
    const h = await talking();
    h.dispatch({ type: "compose", text: "   " });
    h.dispatch({ type: "sendChat" });
    expect(h.sent).toEqual([]);
  });

  it("caps the compose text at 240 characters without splitting one", () => {
    expect([...capCompose("😀".repeat(300))]).toHaveLength(COMPOSE_LIMIT);
    expect(capCompose("a".repeat(240))).toHaveLength(240);
  });

  it("shows a failed send in the error box", async () => {
    const h = await talking();
    h.sendFailure = "lobby connection closed";
    h.dispatch({ type: "endChat" });
    await h.settle();
    expect(h.state().error).toBe("lobby connection closed");
  });
});

describe("slowing down", () => {
  it("chatTooFast blocks until its wait has passed, counting down", async () => {
    const h = await talking();
    h.server({ type: "chatTooFast", retryInMs: 2500 });
    expect(h.state().chat.waitSeconds).toBe(3);
    h.dispatch({ type: "compose", text: "hi" });
    h.dispatch({ type: "sendChat" });
    expect(h.sent).toEqual([]);
    await h.advance(750);
    expect(h.state().chat.waitSeconds).toBe(2);
    await h.advance(1750);
    expect(h.state().chat).toMatchObject({ waitSeconds: 0, blockedUntil: null });
    h.dispatch({ type: "sendChat" });
    expect(h.sent).toEqual([{ type: "chat", text: "hi" }]);
  });

  it("chatTooFast without a wait blocks nothing", async () => {
    const h = await talking();
    h.server({ type: "chatTooFast" });
    expect(h.state().chat).toMatchObject({ waitSeconds: 0, blockedUntil: null });
  });

  it.each([
    ["Please SLOW DOWN.", "block"],
    ["You're sending a lot of messages", "block"],
    ["Chat is closed for this match", "close"],
    ["Unknown player", "box"],
  ])("the error %j", async (message, outcome) => {
    const h = await talking();
    h.server({ type: "chat", nickname: "Agrias", text: "x" });
    h.server({ type: "error", message });
    const s = h.state();
    expect(s.chat.waitSeconds).toBe(outcome === "block" ? 8 : 0);
    expect(s.chat.partner).toBe(outcome === "close" ? null : "Agrias");
    expect(s.chat.log).toHaveLength(outcome === "close" ? 0 : 1);
    expect(s.toast).toBe(
      outcome === "close" ? "This lobby closes the chat when the match starts." : null,
    );
    expect(s.error).toBe(outcome === "box" ? message : null);
  });

  it("an error naming the chat while no partner is set goes to the error box", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.server({ type: "error", message: "chat unavailable" });
    expect(h.state().error).toBe("chat unavailable");
  });
});

describe("the partner", () => {
  it("a new opponent unmutes; the same opponent in the next match keeps it muted", async () => {
    const h = await talking();
    h.dispatch({ type: "chatMute" });
    h.server({ type: "chatTooFast", retryInMs: 5000 });
    h.server(matchMessage());
    expect(h.state().chat).toMatchObject({ muted: true, waitSeconds: 5 });
    h.server(matchMessage({ opponent: "Mustadio", opponentId: 3 }));
    expect(h.state().chat).toMatchObject({ partner: "Mustadio", muted: false, waitSeconds: 0 });
  });

  it("chatClosed closes and empties the chat, with the reason as toast", async () => {
    const h = await talking();
    h.dispatch({ type: "chatToggle" });
    h.dispatch({ type: "compose", text: "draft" });
    h.server({ type: "chat", nickname: "Agrias", text: "bye" });
    h.server({ type: "chatClosed", reason: "Agrias ended the chat." });
    expect(h.state().chat).toMatchObject({
      partner: null,
      log: { length: 0 },
      compose: "",
      open: false,
      unread: 0,
    });
    expect(h.state().toast).toBe("Agrias ended the chat.");
  });

  it("outlives the match card", async () => {
    const h = await talking();
    h.dispatch({ type: "leaveMatch" });
    expect(h.state().match).toBeNull();
    expect(h.state().chat.partner).toBe("Agrias");
  });
});
