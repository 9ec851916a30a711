import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LAUNCH_LATCH_MS } from "../../../src/app/launch";
import { initialLobbyState, lobbyMusicPlays, type LobbyState } from "../../../src/lobby/state";
import { lobbyHarness, welcomed } from "./lobbyHarness";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

const iso = "C:\\Users\\Ramza\\Documents\\Quorvale\\FFT WotL - Quorvale.iso";
const starting = "FFT is starting. Load your save and go to Tavern → Melee, then come back.";

async function launchedFromTheLobby() {
  const h = lobbyHarness();
  h.game = { running: false, inSession: false };
  await welcomed(h);
  await h.settle();
  h.dispatch({ type: "launch", isoPath: iso });
  await h.settle();
  return h;
}

describe("the lobby view's launch button", () => {
  it("starts the game with the image, holds the latch and shows the passing notice", async () => {
    const h = await launchedFromTheLobby();
    expect(h.launches).toEqual([iso]);
    expect(h.state()).toMatchObject({ launching: true, toast: starting, error: null });
    // Pressed again while starting: no second copy.
    h.dispatch({ type: "launch", isoPath: iso });
    await h.settle();
    expect(h.launches).toEqual([iso]);
  });

  it("keeps the latch until the presence poll sees the game running", async () => {
    const h = await launchedFromTheLobby();
    h.game = { running: true, inSession: false };
    await h.advance(4000);
    expect(h.state()).toMatchObject({ launching: false, localRunning: true });
    // Blocked while the game runs.
    h.dispatch({ type: "launch", isoPath: iso });
    expect(h.launches).toEqual([iso]);
  });

  it("lets go after 20 s when the game never shows up", async () => {
    const h = await launchedFromTheLobby();
    await h.advance(LAUNCH_LATCH_MS - 1);
    expect(h.state().launching).toBe(true);
    await h.advance(1);
    expect(h.state().launching).toBe(false);
    h.dispatch({ type: "launch", isoPath: null });
    expect(h.launches).toEqual([iso, null]);
  });

  it("releases at once on a failed launch and shows the failure unchanged", async () => {
    const h = lobbyHarness();
    h.game = { running: false, inSession: false };
    await welcomed(h);
    h.launchFailure = "PPSSPP was not found. Install it first.";
    h.dispatch({ type: "launch", isoPath: null });
    await h.settle();
    expect(h.state()).toMatchObject({
      launching: false,
      error: "PPSSPP was not found. Install it first.",
      toast: null,
    });
  });
});

describe("leaving the lobby", () => {
  it("disconnects first, then returns to the menu", async () => {
    const h = lobbyHarness();
    await welcomed(h);
    h.dispatch({ type: "leave" });
    expect(h.backs).toEqual([1]);
  });
});

describe("the Sounds switch", () => {
  it.each([
    [true, true, ["cueGo"]],
    [true, false, ["cueGo"]],
    [false, true, []],
  ])("turned %s with sounds stored as %s plays %j", (on, stored, cues) => {
    const h = lobbyHarness();
    h.settings.soundsEnabled = stored;
    h.dispatch({ type: "soundsSwitched", on });
    expect(h.cues).toEqual(cues);
  });
});

describe("the lobby music", () => {
  const welcomedState: LobbyState = { ...initialLobbyState(null, true), welcomed: true };
  it.each<[string, LobbyState, boolean, boolean]>([
    ["waiting in the roster", welcomedState, true, true],
    ["switched off", welcomedState, false, false],
    ["not yet welcomed", initialLobbyState(null, true), true, false],
    ["the game in a session", { ...welcomedState, localInSession: true }, true, false],
    [
      "a standby card",
      { ...welcomedState, standby: { opponent: "A", message: "", map: null } },
      true,
      false,
    ],
  ])("%s", (_case, s, enabled, plays) => {
    expect(lobbyMusicPlays(s, enabled)).toBe(plays);
  });
});
