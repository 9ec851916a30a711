// Drives the lobby runtime with fake ports and a fake host under Vitest's fake clock: what the
// view sends, which cues, notifications and flashes it asks for, and its state after each step.
import { vi } from "vitest";
import type { CueName } from "../../../src/audio/cues";
import type { LobbyEvent, LobbyState } from "../../../src/lobby/state";
import { createLobbyRuntime, type LobbySettings } from "../../../src/lobby/runtime";
import type { ClientMessage } from "../../../src/lobby/vocabulary";
import { pageClock } from "../../../src/shell/clock";
import type { GameState } from "../../../src/shell/types";
import { mapChoiceMessage, mapChoices, rosterPlayer } from "../../fixtures.mjs";
import { failure } from "../../fakeNative.mjs";

export interface Harness {
  sent: ClientMessage[];
  cues: CueName[];
  notes: { title: string; body: string }[];
  flashes: boolean[];
  connects: { address: string; nickname: string }[];
  disconnects: number;
  launches: (string | null)[];
  /** The failure text `launch_ppsspp` answers with, or null when it succeeds. */
  launchFailure: string | null;
  /** For each return to the menu, how many disconnects came before it. */
  backs: number[];
  stored: string[];
  settings: LobbySettings;
  game: GameState;
  /** The failure text `lobby_send` answers with, or null when it succeeds. */
  sendFailure: string | null;
  gameStateFails: boolean;
  state(): LobbyState;
  dispatch(event: LobbyEvent): void;
  /** Delivers one server message (an object, or a raw line). */
  server(message: unknown): void;
  closed(): void;
  focus(focused: boolean): void;
  input(): void;
  /** Moves the fake clock and lets replies settle. */
  advance(ms: number): Promise<void>;
  /** Lets pending replies settle without moving the clock. */
  settle(): Promise<void>;
  stop(): void;
  /** Sent messages of one kind. */
  sentOf<T extends ClientMessage["type"]>(type: T): Extract<ClientMessage, { type: T }>[];
}

export function lobbyHarness(
  options: { savedAddress?: string | null; focused?: boolean; connectFailure?: string } = {},
): Harness {
  let handlers: { line(t: string): void; closed(): void; focus(f: boolean): void } | null = null;
  let onInput: (() => void) | null = null;
  const h: Harness = {
    sent: [],
    cues: [],
    notes: [],
    flashes: [],
    connects: [],
    disconnects: 0,
    launches: [],
    launchFailure: null,
    backs: [],
    stored: [],
    settings: { soundsEnabled: true, limitRepeatChallenges: false },
    game: { running: true, inSession: false },
    sendFailure: null,
    gameStateFails: false,
    state: () => runtime.store.get(),
    dispatch: (e) => runtime.dispatch(e),
    server: (m) => handlers?.line(typeof m === "string" ? m : JSON.stringify(m)),
    closed: () => handlers?.closed(),
    focus: (f) => handlers?.focus(f),
    input: () => onInput?.(),
    async advance(ms) {
      await vi.advanceTimersByTimeAsync(ms);
    },
    async settle() {
      await vi.advanceTimersByTimeAsync(0);
    },
    stop: () => stop(),
    sentOf: (type) => h.sent.filter((m) => m.type === type) as never,
  };
  const runtime = createLobbyRuntime(
    {
      clock: pageClock,
      send(message) {
        h.sent.push(message);
        return h.sendFailure === null ? Promise.resolve(null) : failure(h.sendFailure);
      },
      connect(address, nickname) {
        h.connects.push({ address, nickname });
        return options.connectFailure ? failure(options.connectFailure) : Promise.resolve(null);
      },
      disconnect() {
        h.disconnects += 1;
        return Promise.resolve(null);
      },
      launch(isoPath) {
        h.launches.push(isoPath);
        return h.launchFailure === null ? Promise.resolve(null) : failure(h.launchFailure);
      },
      gameState: () =>
        h.gameStateFails ? failure("no process list") : Promise.resolve({ ...h.game }),
      cue: (name) => h.cues.push(name),
      listen(given) {
        handlers = given;
        return () => {
          handlers = null;
        };
      },
      watchInput(fn) {
        onInput = fn;
        return () => {
          onInput = null;
        };
      },
      hasFocus: () => options.focused ?? true,
    },
    {
      get soundsEnabled() {
        return h.settings.soundsEnabled;
      },
      get limitRepeatChallenges() {
        return h.settings.limitRepeatChallenges;
      },
      notify: (title, body) => h.notes.push({ title, body }),
      flash: (on) => h.flashes.push(on),
      storeAddress: (address) => h.stored.push(address),
      back: () => h.backs.push(h.disconnects),
    },
    options.savedAddress ?? null,
  );
  const stop = runtime.start();
  return h;
}

// The roster entry and the map vote are the browser tests' own records.
export const player = rosterPlayer;
export const choices = mapChoices;
export const mapChoice = mapChoiceMessage;

/** Connects and welcomes the player as id 1, with a roster of the player and the given others. */
export async function welcomed(h: Harness, others: ReturnType<typeof player>[] = []) {
  h.dispatch({ type: "connect", nickname: "Ramza" });
  await h.settle();
  h.server({ type: "welcome", you: 1 });
  await h.settle();
  h.server({ type: "roster", players: [player(1, "Ramza"), ...others] });
  h.sent.length = 0;
  h.cues.length = 0;
  h.notes.length = 0;
  h.flashes.length = 0;
}

export const matchMessage = (change: Record<string, unknown> = {}) => ({
  type: "match",
  role: "host",
  opponent: "Agrias",
  opponentId: 2,
  countdownMs: 0,
  map: { decided: "agreed", name: "Gollund", size: "Medium", format: "Standard" },
  ...change,
});
