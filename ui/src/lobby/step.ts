// One step of the lobby view under way: a copy of the state that the step changes, the effects it
// has asked for so far, and the small pieces every area of the view builds its handling from.
// Each area hands in tables of what it handles, one handler per event, message or timer, and the
// step's router (flow.ts) is joined from those tables, so a kind is named in one place only.
import { LAUNCH_LATCH_MS, stepLatch, type LatchEvent } from "../app/launch";
import type { CueName } from "../audio/cues";
import {
  TOAST_MS,
  type ChatState,
  type Effect,
  type LobbyState,
  type StepContext,
  type TimerName,
} from "./state";
import type { ClientMessage } from "./vocabulary";

/** Whole seconds from `now` up to `until`, rounded up. */
export const secondsUntil = (until: number, now: number) => Math.ceil((until - now) / 1000);

export class Step {
  /** The state as this step leaves it: a copy of the one given, changed field by field. */
  readonly state: LobbyState;
  /** What the step asks of the outside world, in order. */
  readonly effects: Effect[] = [];

  constructor(
    state: LobbyState,
    readonly ctx: StepContext,
  ) {
    this.state = { ...state };
  }

  send(message: ClientMessage, onFailure: "show" | "ignore" = "show") {
    this.effects.push({ kind: "send", message, onFailure });
  }
  cue(cue: CueName) {
    if (this.ctx.soundsEnabled) this.effects.push({ kind: "cue", cue });
  }
  notify(n: { title: string; body: string }) {
    this.effects.push({ kind: "notify", ...n });
  }
  flash(on: boolean) {
    this.effects.push({ kind: "flash", on });
  }
  startTimer(timer: TimerName, ms: number, repeat: boolean) {
    this.effects.push({ kind: "startTimer", timer, ms, repeat });
  }
  stopTimer(timer: TimerName) {
    this.effects.push({ kind: "stopTimer", timer });
  }
  /** A passing notice: a new text restarts its 7 s, the same text again does not. */
  toast(text: string) {
    if (this.state.toast === text) return;
    this.state.toast = text;
    this.startTimer("toast", TOAST_MS, false);
  }
  chat(change: Partial<ChatState>) {
    this.state.chat = { ...this.state.chat, ...change };
  }
  latch(event: LatchEvent) {
    const { state } = this;
    const step = stepLatch({ running: state.localRunning, launching: state.launching }, event);
    state.localRunning = step.state.running;
    state.launching = step.state.launching;
    if (step.timer === "start") this.startTimer("launchLatch", LAUNCH_LATCH_MS, false);
    else if (step.timer === "stop") this.stopTimer("launchLatch");
  }
}

/**
 * A handler for each kind of `U` (events or server messages, told apart by `type`), given the
 * step and the item narrowed to its kind. An area declares the kinds it handles as such a table,
 * with `satisfies Partial<Handlers<…>>` where it takes only some kinds of a larger union.
 */
export type Handlers<U extends { type: string }> = {
  [K in U["type"]]: (step: Step, item: Extract<U, { type: K }>) => void;
};

/** A handler for each timer an area runs, called when that timer fires. */
export type TimerHandlers<T extends TimerName = TimerName> = { [K in T]: (step: Step) => void };

type Joined<Tables extends object[]> = Tables extends [infer First, ...infer Rest extends object[]]
  ? First & Joined<Rest>
  : unknown;

/**
 * The areas' tables as one, for the router. A kind that two tables both handle is a mistake in
 * the wiring, refused when the router is built rather than letting the later table win unseen.
 */
export function joinHandlers<Tables extends object[]>(...tables: Tables): Joined<Tables> {
  const joined = new Map<string, unknown>();
  for (const table of tables)
    for (const [kind, handler] of Object.entries(table)) {
      if (joined.has(kind)) throw new Error(`two areas of the lobby view handle "${kind}"`);
      joined.set(kind, handler);
    }
  return Object.fromEntries(joined) as Joined<Tables>;
}

/** Hands `item` to the handler of its kind. */
export function dispatch<U extends { type: string }>(handlers: Handlers<U>, step: Step, item: U) {
  // The table's type pairs each kind with its handler; TypeScript cannot follow that through an
  // index by a value's own `type`, so the pairing is asserted here, once.
  const handler = handlers[item.type as U["type"]] as (step: Step, item: U) => void;
  handler(step, item);
}
