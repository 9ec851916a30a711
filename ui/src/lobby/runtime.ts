// Runs the lobby flow (flow.ts): holds its state in a store for the view, carries out the effects
// each step asks for through `LobbyPorts` (the shell) and `LobbyHost` (the page shell hosting the
// view), and feeds native replies, server lines and timer ticks back in as events. These are the
// only ways out, so tests drive the whole view with fakes.
import { failureText } from "../shell/bridge";
import type { Clock, TimerHandle } from "../shell/clock";
import type { GameState } from "../shell/types";
import type { CueName } from "../audio/cues";
import { createStore, type Store } from "../app/store";
import { reduceLobby } from "./flow";
import {
  initialLobbyState,
  type Effect,
  type LobbyEvent,
  type LobbyState,
  type TimerName,
} from "./state";
import type { ClientMessage } from "./vocabulary";

/** What the lobby view needs of the shell. */
export interface LobbyPorts {
  clock: Clock;
  send: (message: ClientMessage) => Promise<unknown>;
  connect: (address: string, nickname: string) => Promise<unknown>;
  disconnect: () => Promise<unknown>;
  gameState: () => Promise<GameState>;
  /** Starts the emulator with the image, or with no game when there is none. */
  launch: (isoPath: string | null) => Promise<unknown>;
  cue: (name: CueName) => void;
  /** Subscribes to the server's lines, the end of the connection and window focus changes. */
  listen: (handlers: {
    line: (text: string) => void;
    closed: () => void;
    focus: (focused: boolean) => void;
  }) => () => void;
  /** Calls `onInput` on each mouse move, key press, click or wheel turn; returns the stop. */
  watchInput: (onInput: () => void) => () => void;
  hasFocus: () => boolean;
}

/** The settings a step reads as they are at that moment. */
export interface LobbySettings {
  soundsEnabled: boolean;
  limitRepeatChallenges: boolean;
}

/** What the page shell gives the view it hosts: its settings and the page-wide operations. */
export interface LobbyHost extends LobbySettings {
  notify: (title: string, body: string) => void;
  flash: (on: boolean) => void;
  storeAddress: (address: string) => void;
  /** Returns to the menu, which closes the view. */
  back: () => void;
}

export interface LobbyRuntime {
  store: Store<LobbyState>;
  dispatch: (event: LobbyEvent) => void;
  /** Hands in the host as the latest render of the view has it. */
  setHost: (host: LobbyHost) => void;
  /** Starts listening; returns the stop, which also disconnects (the view is closing). */
  start: () => () => void;
}

// setTimeout fires at once for delays beyond 2^31 - 1 ms; a server could ask for more.
const LONGEST_DELAY_MS = 2 ** 31 - 1;

// Connect attempts of every lobby view of the page, so a late success can tell whether it is
// still the newest one.
let connectSerial = 0;

export function createLobbyRuntime(
  ports: LobbyPorts,
  initialHost: LobbyHost,
  savedAddress: string | null,
): LobbyRuntime {
  let host = initialHost;
  const store = createStore<LobbyState>(initialLobbyState(savedAddress, ports.hasFocus()));
  const running = new Map<TimerName, { handle: TimerHandle; repeat: boolean }>();
  let lastInputAt = ports.clock.now();
  let stopInput: (() => void) | null = null;
  let open = false;

  function dispatch(event: LobbyEvent) {
    if (!open) return;
    const before = store.get();
    const { state, effects } = reduceLobby(before, event, {
      now: ports.clock.now(),
      soundsEnabled: host.soundsEnabled,
      limitRepeatChallenges: host.limitRepeatChallenges,
    });
    if (state !== before) store.set(state);
    for (const effect of effects) perform(effect);
  }

  function stopTimer(name: TimerName) {
    const t = running.get(name);
    if (!t) return;
    if (t.repeat) ports.clock.clearInterval(t.handle);
    else ports.clock.clearTimeout(t.handle);
    running.delete(name);
  }

  function startTimer(name: TimerName, ms: number, repeat: boolean) {
    stopTimer(name);
    const delay = Math.min(Math.max(0, ms), LONGEST_DELAY_MS);
    const fire = () => {
      if (!repeat) running.delete(name);
      dispatch({ type: "timer", timer: name });
    };
    const handle = repeat
      ? ports.clock.setInterval(fire, delay)
      : ports.clock.setTimeout(fire, delay);
    running.set(name, { handle, repeat });
  }

  function connect(attempt: number, address: string, nickname: string) {
    const serial = ++connectSerial;
    ports.connect(address, nickname).then(
      () => {
        if (open) {
          dispatch({ type: "connectReplied", attempt, address, failure: null });
          return;
        }
        // The view closed while connecting: keep the address, but close the connection unless
        // a newer attempt (another view's) has taken the slot since.
        host.storeAddress(address);
        if (serial === connectSerial) ports.disconnect().catch(() => undefined);
      },
      (e) => dispatch({ type: "connectReplied", attempt, address, failure: failureText(e) }),
    );
  }

  function perform(effect: Effect) {
    switch (effect.kind) {
      case "send":
        ports.send(effect.message).catch((e) => {
          if (effect.onFailure === "show") dispatch({ type: "sendFailed", text: failureText(e) });
        });
        return;
      case "connect":
        connect(effect.attempt, effect.address, effect.nickname);
        return;
      case "disconnect":
        ports.disconnect().catch(() => undefined);
        return;
      case "launch":
        ports.launch(effect.isoPath).then(
          () => dispatch({ type: "launched" }),
          (e) => dispatch({ type: "launchFailed", text: failureText(e) }),
        );
        return;
      case "back":
        host.back();
        return;
      case "storeAddress":
        host.storeAddress(effect.address);
        return;
      case "pollGame": {
        const generation = effect.generation;
        ports.gameState().then(
          (g) =>
            dispatch({
              type: "gameState",
              generation,
              running: g.running === true,
              inSession: g.inSession === true,
              lastInputAt,
            }),
          () => dispatch({ type: "gameStateFailed", generation }),
        );
        return;
      }
      case "presence":
        stopInput?.();
        stopInput = null;
        if (effect.on) {
          lastInputAt = ports.clock.now();
          stopInput = ports.watchInput(() => {
            lastInputAt = ports.clock.now();
          });
        }
        return;
      case "notify":
        host.notify(effect.title, effect.body);
        return;
      case "flash":
        host.flash(effect.on);
        return;
      case "cue":
        ports.cue(effect.cue);
        return;
      case "startTimer":
        startTimer(effect.timer, effect.ms, effect.repeat);
        return;
      case "stopTimer":
        stopTimer(effect.timer);
        return;
    }
  }

  return {
    store,
    dispatch,
    setHost(next) {
      host = next;
    },
    start() {
      open = true;
      const stopListening = ports.listen({
        line: (text) => dispatch({ type: "line", line: text }),
        closed: () => dispatch({ type: "lobbyClosed" }),
        focus: (focused) => dispatch({ type: "focus", focused }),
      });
      return () => {
        open = false;
        stopListening();
        stopInput?.();
        stopInput = null;
        for (const name of [...running.keys()]) stopTimer(name);
        ports.disconnect().catch(() => undefined);
      };
    },
  };
}
