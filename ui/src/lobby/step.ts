// One step of the lobby view under way: a copy of the state that the step changes, the effects it
// has asked for so far, and the small pieces every area of the view builds its handling from.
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
  readonly s: LobbyState;
  readonly fx: Effect[] = [];

  constructor(
    state: LobbyState,
    readonly ctx: StepContext,
  ) {
    this.s = { ...state };
  }

  send(message: ClientMessage, onFailure: "show" | "ignore" = "show") {
    this.fx.push({ kind: "send", message, onFailure });
  }
  cue(cue: CueName) {
    if (this.ctx.soundsEnabled) this.fx.push({ kind: "cue", cue });
  }
  notify(n: { title: string; body: string }) {
    this.fx.push({ kind: "notify", ...n });
  }
  flash(on: boolean) {
    this.fx.push({ kind: "flash", on });
  }
  startTimer(timer: TimerName, ms: number, repeat: boolean) {
    this.fx.push({ kind: "startTimer", timer, ms, repeat });
  }
  stopTimer(timer: TimerName) {
    this.fx.push({ kind: "stopTimer", timer });
  }
  /** A passing notice: a new text restarts its 7 s, the same text again does not. */
  toast(text: string) {
    if (this.s.toast === text) return;
    this.s.toast = text;
    this.startTimer("toast", TOAST_MS, false);
  }
  chat(change: Partial<ChatState>) {
    this.s.chat = { ...this.s.chat, ...change };
  }
  latch(event: LatchEvent) {
    const step = stepLatch({ running: this.s.localRunning, launching: this.s.launching }, event);
    this.s.localRunning = step.state.running;
    this.s.launching = step.state.launching;
    if (step.timer === "start") this.startTimer("launchLatch", LAUNCH_LATCH_MS, false);
    else if (step.timer === "stop") this.stopTimer("launchLatch");
  }
}
