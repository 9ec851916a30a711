import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lobbyAnnouncement } from "../../../src/lobby/announce";
import { lobbyView, type LobbyGates, type LobbyState } from "../../../src/lobby/state";
import {
  lobbyHarness,
  mapChoice,
  matchMessage,
  player,
  welcomed,
  type Harness,
} from "./lobbyHarness";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-01T20:00:00Z"));
});
afterEach(() => void vi.useRealTimers());

async function lobby(...messages: unknown[]): Promise<Harness> {
  const h = lobbyHarness();
  await welcomed(h, [player(2, "Agrias"), player(3, "Mustadio")]);
  for (const m of messages) h.server(m);
  return h;
}

const noGates: LobbyGates = { saveResetPending: false, patchOutdated: false };

/** What the view announces as the lobby screen draws it, behind `gates`. */
const heard = (s: LobbyState, gates = noGates) => lobbyAnnouncement(s, lobbyView(s, gates));

const challenged = (from: number, nickname: string) => ({ type: "challenged", from, nickname });

describe("what the lobby view announces", () => {
  it.each([
    ["nothing in the roster by itself", [], []],
    ["an incoming challenge", [challenged(2, "Agrias")], ["Agrias wants to play you"]],
    [
      "a second challenger behind the first",
      [challenged(2, "Agrias"), challenged(3, "Mustadio")],
      [
        "Agrias wants to play you",
        "1 more person is also waiting — you'll see them one at a time.",
      ],
    ],
    [
      "a withdrawn challenge: nothing",
      [challenged(2, "Agrias"), { type: "challengeWithdrawn", from: 2 }],
      [],
    ],
    ["the vote opening", [mapChoice()], ["Pick a map", "against Agrias"]],
    [
      "the second round",
      [mapChoice(), mapChoice({ round: 2, choices: [] })],
      ["Still no agreement — pick again", "against Agrias"],
    ],
    [
      "the match card of a host",
      [matchMessage()],
      ["You're hosting", "against Agrias", "Tavern → Melee → Host Melee Battle"],
    ],
    [
      "the match card of a joiner",
      [matchMessage({ role: "join", opponent: "Mustadio" })],
      ["You're joining", "against Mustadio", "Tavern → Melee → Join Melee Battle"],
    ],
    [
      "a challenge is cleared by the vote",
      [challenged(2, "Agrias"), mapChoice()],
      ["Pick a map", "against Agrias"],
    ],
    ["the standby card: nothing", [{ type: "standby", opponent: "Agrias", message: "Wait." }], []],
    ["the end of a match: nothing", [matchMessage(), { type: "matchEnded" }], []],
  ])("%s", async (_case, messages, lines) => {
    const h = await lobby(...messages);
    expect(heard(h.state())).toEqual(lines);
  });

  it("speaks the cooperative format's words", async () => {
    const h = await lobby();
    h.dispatch({ type: "selectFormat", format: "rendezvous" });
    h.server(mapChoice());
    expect(heard(h.state())).toEqual(["Pick a map", "with Agrias"]);
    h.server(matchMessage({ role: "join" }));
    expect(heard(h.state())).toEqual([
      "You're joining",
      "with Agrias",
      "Head to the tavern and join your Rendezvous",
    ]);
  });

  it("says nothing of a card that a gate or the connect form hides", async () => {
    const h = await lobby(challenged(2, "Agrias"));
    expect(heard(h.state(), { saveResetPending: true, patchOutdated: false })).toEqual([]);
    expect(heard(h.state(), { saveResetPending: false, patchOutdated: true })).toEqual([]);
    h.server({ type: "updateRequired", required: "0.14.0" });
    expect(heard(h.state())).toEqual([]);

    const lost = await lobby(matchMessage());
    lost.closed();
    expect(heard(lost.state())).toEqual([]);
  });
});
