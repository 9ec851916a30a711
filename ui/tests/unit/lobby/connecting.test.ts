import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultLobbyAddress } from "../../../src/config";
import { reduceLobby } from "../../../src/lobby/flow";
import { initialAddress, initialLobbyState } from "../../../src/lobby/state";
import { lobbyHarness, player, welcomed } from "./lobbyHarness";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T20:00:00Z"));
});
afterEach(() => void vi.useRealTimers());

describe("the address field's first text", () => {
  it.each([
    [null, defaultLobbyAddress],
    ["", defaultLobbyAddress],
    ["127.0.0.1:27400", defaultLobbyAddress],
    ["  localhost:27400 ", defaultLobbyAddress],
    ["localhost:27401", "localhost:27401"],
    [" lobby.example.net:27400 ", " lobby.example.net:27400 "],
  ])("saved %j gives %j", (saved, shown) => {
    expect(initialAddress(saved)).toBe(shown);
  });
});

describe("connecting", () => {
  it("connects with the address as typed and the nickname, and stores the address on success", async () => {
    const h = lobbyHarness({ savedAddress: "lobby.example.net:27400" });
    h.dispatch({ type: "addressEdited", text: " my.host:27400 " });
    h.dispatch({ type: "connect", nickname: "" });
    await h.settle();
    expect(h.connects).toEqual([{ address: " my.host:27400 ", nickname: "" }]);
    expect(h.stored).toEqual([" my.host:27400 "]);
    // Still the form until the server welcomes the player.
    expect(h.state().welcomed).toBe(false);
  });

  it("shows a failure unchanged and stores nothing; the next attempt clears it", async () => {
    const failure = "The lobby at 127.0.0.1:27400 isn't running right now.\n\nYour connection…";
    const h = lobbyHarness({ connectFailure: failure });
    h.dispatch({ type: "connect", nickname: "Ramza" });
    await h.settle();
    expect(h.state().error).toBe(failure);
    expect(h.stored).toEqual([]);
    h.dispatch({ type: "connect", nickname: "Ramza" });
    expect(h.state().error).toBeNull();
  });

  it("ignores the failure of an attempt that a newer one replaced, but a late success still stores", () => {
    let s = initialLobbyState(null, true);
    const ctx = { now: 0, soundsEnabled: true, limitRepeatChallenges: false };
    s = reduceLobby(s, { type: "connect", nickname: "" }, ctx).state;
    s = reduceLobby(s, { type: "connect", nickname: "" }, ctx).state;
    const stale = reduceLobby(
      s,
      { type: "connectReplied", attempt: 1, address: "a:1", failure: "refused" },
      ctx,
    );
    expect(stale.state.error).toBeNull();
    const late = reduceLobby(
      s,
      { type: "connectReplied", attempt: 1, address: "a:1", failure: null },
      ctx,
    );
    expect(late.effects).toEqual([{ kind: "storeAddress", address: "a:1" }]);
  });

  it("closes a connection that completes after the view has closed, and keeps its address", async () => {
    let finish: () => void = () => undefined;
    const h = lobbyHarness();
    // Hold the connect reply until the view has gone.
    const pending = new Promise<null>((resolve) => (finish = () => resolve(null)));
    const { createLobbyRuntime } = await import("../../../src/lobby/runtime");
    let disconnects = 0;
    const stored: string[] = [];
    const rt = createLobbyRuntime(
      {
        clock: (await import("../../../src/shell/clock")).pageClock,
        send: () => Promise.resolve(null),
        connect: () => pending,
        disconnect: () => {
          disconnects += 1;
          return Promise.resolve(null);
        },
        gameState: () => Promise.resolve({ running: false, inSession: false }),
        launch: () => Promise.resolve(null),
        cue: () => undefined,
        listen: () => () => undefined,
        watchInput: () => () => undefined,
        hasFocus: () => true,
      },
      {
        ...h.settings,
        notify: () => undefined,
        flash: () => undefined,
        storeAddress: (a) => stored.push(a),
        back: () => undefined,
      },
      "late.example:27400",
    );
    const stop = rt.start();
    rt.dispatch({ type: "connect", nickname: "" });
    stop();
    expect(disconnects).toBe(1);
    finish();
    await h.settle();
    expect(stored).toEqual(["late.example:27400"]);
    expect(disconnects).toBe(2);
  });
});

describe("welcome, update required and a lost connection", () => {
  it("a welcome clears the error and the update card, and starts presence at once", async () => {
    const h = lobbyHarness();
    h.server({ type: "error", message: "Server full" });
    expect(h.state().error).toBe("Server full");
    h.server({ type: "welcome", you: "p1" });
    await h.settle();
    expect(h.state()).toMatchObject({ welcomed: true, error: null, you: "p1" });
    expect(h.sent).toEqual([{ type: "status", gameRunning: true, idle: false, inSession: false }]);
  });

  it("updateRequired without yours shows the card, stops presence and disconnects", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.server({ type: "updateRequired", required: "0.14.0" });
    await h.settle();
    expect(h.state()).toMatchObject({
      welcomed: false,
      updateRequired: { yours: null, required: "0.14.0" },
      error: null,
    });
    expect(h.disconnects).toBe(1);
    await h.advance(60_000);
    expect(h.sent).toEqual([]);
    h.dispatch({ type: "tryConnectingAgain" });
    expect(h.state().updateRequired).toBeNull();
    expect(h.connects).toHaveLength(1);
  });

  it("a lost connection empties the roster and the match flow but keeps the chat", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias")]);
    h.server({ type: "challenged", from: 2, nickname: "Agrias" });
    h.server({ type: "standby", opponent: "Agrias", message: "Wait for the host." });
    h.server({ type: "chat", nickname: "Agrias", text: "ready?" });
    h.closed();
    const s = h.state();
    expect(s).toMatchObject({
      welcomed: false,
      roster: [],
      incoming: [],
      own: null,
      standby: null,
      match: null,
      vote: null,
      error: "Lost connection to the lobby.",
    });
    expect(s.chat.partner).toBe("Agrias");
    expect(s.chat.log).toHaveLength(1);
    h.sent.length = 0;
    await h.advance(60_000);
    expect(h.sent).toEqual([]);
    expect(h.connects).toHaveLength(1);
  });

  it("closing the view disconnects and stops every timer", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.stop();
    expect(h.disconnects).toBe(1);
    await h.advance(120_000);
    expect(h.sent).toEqual([]);
  });
});

describe("presence and keep-alive", () => {
  it("reports idle after 5 minutes without input while the game is not running", async () => {
    const h = lobbyHarness();
    h.game = { running: false, inSession: false };
    await welcomed(h);
    await h.advance(300_000);
    expect(h.sentOf("status")).toEqual([]);
    await h.advance(4000);
    expect(h.sentOf("status")).toEqual([
      { type: "status", gameRunning: false, idle: true, inSession: false },
    ]);
    h.input();
    await h.advance(4000);
    expect(h.sentOf("status").at(-1)).toEqual({
      type: "status",
      gameRunning: false,
      idle: false,
      inSession: false,
    });
  });

  it("never reports idle while the game runs", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    await h.advance(20 * 60_000);
    expect(h.sentOf("status")).toEqual([]);
  });

  it("sends a status only when a value changes, and pings every 30 s", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.game = { running: true, inSession: true };
    await h.advance(4000);
    expect(h.sentOf("status")).toEqual([
      { type: "status", gameRunning: true, idle: false, inSession: true },
    ]);
    expect(h.state().localInSession).toBe(true);
    await h.advance(26_000);
    expect(h.sentOf("ping")).toHaveLength(1);
    expect(h.sentOf("status")).toHaveLength(1);
  });

  it("ignores failures of game_state and of the status itself", async () => {
    const h = lobbyHarness();
    h.gameStateFails = true;
    await welcomed(h);
    await h.advance(8000);
    expect(h.sent).toEqual([]);
    h.gameStateFails = false;
    h.sendFailure = "lobby connection closed";
    h.game = { running: false, inSession: false };
    await h.advance(4000);
    await h.advance(30_000);
    expect(h.state().error).toBeNull();
    // The lost report is not sent again while nothing changes.
    expect(h.sentOf("status")).toHaveLength(1);
  });
});

describe("the error box and the toast", () => {
  it("shows send failures of the player's own actions", async () => {
    const h = lobbyHarness();
    await welcomed(h, [player(2, "Agrias")]);
    h.sendFailure = "not connected to the lobby";
    h.dispatch({ type: "quickMatch" });
    await h.settle();
    expect(h.state().error).toBe("not connected to the lobby");
  });

  it("clears the toast 7 s after it was set; the same text again does not restart that time", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.server({ type: "declined", by: 2, nickname: "Agrias" });
    await h.advance(5000);
    h.server({ type: "declined", by: 2, nickname: "Agrias" });
    await h.advance(2000);
    expect(h.state().toast).toBeNull();
    h.server({ type: "declined", by: 2, nickname: "Agrias" });
    await h.advance(5000);
    h.server({ type: "declined", by: 3, nickname: "Orlandeau" });
    await h.advance(5000);
    expect(h.state().toast).toBe("Orlandeau declined.");
    await h.advance(2000);
    expect(h.state().toast).toBeNull();
  });

  it("a server line that is not JSON, or of an unknown kind, changes nothing", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    const before = h.state();
    h.server("not json {");
    h.server({ type: "shutdown" });
    h.server({ type: "welcome" });
    expect(h.state()).toBe(before);
  });
});
