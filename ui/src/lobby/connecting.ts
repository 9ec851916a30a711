// The frame of the lobby view: the connect form, being welcomed or turned away for an old
// launcher, losing the connection, leaving, window focus, and the presence reports ("status")
// and keep-alive ("ping") sent while welcomed.
import {
  IDLE_AFTER_MS,
  PING_EVERY_MS,
  POLL_EVERY_MS,
  type ConnectingEvent,
  type PresenceReport,
} from "./state";
import type { Handlers, Step, TimerHandlers } from "./step";
import { clearChallenges } from "./challenges";
import { endMatchFlow } from "./matchCards";
import type { ServerMessage } from "./vocabulary";

export const connectingEvents = {
  addressEdited(step, e) {
    step.state.address = e.text;
  },
  connect(step, e) {
    const { state } = step;
    state.error = null;
    state.attempt += 1;
    step.effects.push({
      kind: "connect",
      attempt: state.attempt,
      address: state.address,
      nickname: e.nickname,
    });
  },
  connectReplied(step, e) {
    // A late success still stores the address it used.
    if (e.failure === null) step.effects.push({ kind: "storeAddress", address: e.address });
    else if (e.attempt === step.state.attempt) step.state.error = e.failure;
  },
  tryConnectingAgain(step) {
    step.state.updateRequired = null;
  },
  lobbyClosed(step) {
    becomeUnwelcomed(step);
    step.state.roster = [];
    endMatchFlow(step);
    clearChallenges(step);
    step.state.error = "Lost connection to the lobby.";
  },
  gameState(step, e) {
    const { state } = step;
    if (e.generation !== state.presence) return;
    state.pollInFlight = false;
    step.latch({ type: "running", running: e.running });
    state.localInSession = e.inSession;
    reportPresence(step, {
      gameRunning: e.running,
      idle: !e.running && step.ctx.now - e.lastInputAt > IDLE_AFTER_MS,
      inSession: e.inSession,
    });
  },
  gameStateFailed(step, e) {
    if (e.generation === step.state.presence) step.state.pollInFlight = false;
  },
  sendFailed(step, e) {
    step.state.error = e.text;
  },
  focus(step, e) {
    step.state.focused = e.focused;
  },
  leave(step) {
    step.effects.push({ kind: "disconnect" }, { kind: "back" });
  },
} satisfies Handlers<ConnectingEvent>;

export const connectingMessages = {
  welcome(step, m) {
    const { state } = step;
    state.you = m.you;
    state.error = null;
    state.updateRequired = null;
    if (!state.welcomed) {
      state.welcomed = true;
      startPresence(step);
    }
  },
  updateRequired(step, m) {
    step.state.updateRequired = { yours: m.yours, required: m.required };
    becomeUnwelcomed(step);
    step.state.error = null;
    step.effects.push({ kind: "disconnect" });
  },
} satisfies Partial<Handlers<ServerMessage>>;

export const connectingTimers = {
  poll(step) {
    if (step.state.welcomed) pollGame(step);
  },
  ping(step) {
    if (step.state.welcomed) step.send({ type: "ping" }, "ignore");
  },
  toast(step) {
    step.state.toast = null;
  },
} satisfies Partial<TimerHandlers>;

/** Sends "status" when any of the three values differs from the last one sent. */
function reportPresence(step: Step, report: PresenceReport) {
  const last = step.state.lastSent;
  if (
    last === null ||
    last.gameRunning !== report.gameRunning ||
    last.idle !== report.idle ||
    last.inSession !== report.inSession
  ) {
    // Recorded before the send: a lost report goes again only when a value changes.
    step.state.lastSent = report;
    step.send({ type: "status", ...report }, "ignore");
  }
}

function startPresence(step: Step) {
  step.state.presence += 1;
  step.state.lastSent = null;
  step.effects.push({ kind: "presence", on: true });
  pollGame(step);
  step.startTimer("poll", POLL_EVERY_MS, true);
  step.startTimer("ping", PING_EVERY_MS, true);
}

function stopPresence(step: Step) {
  step.state.presence += 1;
  step.state.pollInFlight = false;
  step.effects.push({ kind: "presence", on: false });
  step.stopTimer("poll");
  step.stopTimer("ping");
}

function pollGame(step: Step) {
  // One game_state call at a time: a tick that finds one under way waits for the next.
  if (step.state.pollInFlight) return;
  step.state.pollInFlight = true;
  step.effects.push({ kind: "pollGame", generation: step.state.presence });
}

function becomeUnwelcomed(step: Step) {
  if (!step.state.welcomed) return;
  step.state.welcomed = false;
  stopPresence(step);
}
