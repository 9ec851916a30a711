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
import type { Step } from "./step";
import { clearChallenges } from "./challenges";
import { endMatchFlow } from "./matchCards";
import type { ServerMessage } from "./vocabulary";

type ConnectingMessage = Extract<ServerMessage, { type: "welcome" | "updateRequired" }>;

type ConnectingTimer = "poll" | "ping" | "toast";

export function onConnectingEvent(step: Step, e: ConnectingEvent) {
  const s = step.s;
  switch (e.type) {
    case "addressEdited":
      s.address = e.text;
      return;
    case "connect":
      s.error = null;
      s.attempt += 1;
      step.fx.push({
        kind: "connect",
        attempt: s.attempt,
        address: s.address,
        nickname: e.nickname,
      });
      return;
    case "connectReplied":
      // A late success still stores the address it used.
      if (e.failure === null) step.fx.push({ kind: "storeAddress", address: e.address });
      else if (e.attempt === s.attempt) s.error = e.failure;
      return;
    case "tryConnectingAgain":
      s.updateRequired = null;
      return;
    case "lobbyClosed":
      becomeUnwelcomed(step);
      s.roster = [];
      endMatchFlow(step);
      clearChallenges(step);
      s.error = "Lost connection to the lobby.";
      return;
    case "gameState":
      if (e.generation !== s.presence) return;
      s.pollInFlight = false;
      step.latch({ type: "running", running: e.running });
      s.localInSession = e.inSession;
      reportPresence(step, {
        gameRunning: e.running,
        idle: !e.running && step.ctx.now - e.lastInputAt > IDLE_AFTER_MS,
        inSession: e.inSession,
      });
      return;
    case "gameStateFailed":
      if (e.generation === s.presence) s.pollInFlight = false;
      return;
    case "sendFailed":
      s.error = e.text;
      return;
    case "focus":
      s.focused = e.focused;
      return;
    case "leave":
      step.fx.push({ kind: "disconnect" }, { kind: "back" });
      return;
  }
}

export function onConnectingMessage(step: Step, m: ConnectingMessage) {
  const s = step.s;
  switch (m.type) {
    case "welcome":
      s.you = m.you;
      s.error = null;
      s.updateRequired = null;
      if (!s.welcomed) {
        s.welcomed = true;
        startPresence(step);
      }
      return;
    case "updateRequired":
      s.updateRequired = { yours: m.yours, required: m.required };
      becomeUnwelcomed(step);
      s.error = null;
      step.fx.push({ kind: "disconnect" });
      return;
  }
}

export function onConnectingTimer(step: Step, timer: ConnectingTimer) {
  const s = step.s;
  switch (timer) {
    case "poll":
      if (s.welcomed) pollGame(step);
      return;
    case "ping":
      if (s.welcomed) step.send({ type: "ping" }, "ignore");
      return;
    case "toast":
      s.toast = null;
      return;
  }
}

/** Sends "status" when any of the three values differs from the last one sent. */
function reportPresence(step: Step, report: PresenceReport) {
  const last = step.s.lastSent;
  if (
    last === null ||
    last.gameRunning !== report.gameRunning ||
    last.idle !== report.idle ||
    last.inSession !== report.inSession
  ) {
    // Recorded before the send: a lost report goes again only when a value changes.
    step.s.lastSent = report;
    step.send({ type: "status", ...report }, "ignore");
  }
}

function startPresence(step: Step) {
  step.s.presence += 1;
  step.s.lastSent = null;
  step.fx.push({ kind: "presence", on: true });
  pollGame(step);
  step.startTimer("poll", POLL_EVERY_MS, true);
  step.startTimer("ping", PING_EVERY_MS, true);
}

function stopPresence(step: Step) {
  step.s.presence += 1;
  step.s.pollInFlight = false;
  step.fx.push({ kind: "presence", on: false });
  step.stopTimer("poll");
  step.stopTimer("ping");
}

function pollGame(step: Step) {
  // One game_state call at a time: a tick that finds one under way waits for the next.
  if (step.s.pollInFlight) return;
  step.s.pollInFlight = true;
  step.fx.push({ kind: "pollGame", generation: step.s.presence });
}

function becomeUnwelcomed(step: Step) {
  if (!step.s.welcomed) return;
  step.s.welcomed = false;
  stopPresence(step);
}
