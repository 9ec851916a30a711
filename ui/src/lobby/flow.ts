// The lobby view's whole behaviour as one pure step: (state, event, context) → (state, effects).
// Events are the player's actions, the server's messages, native replies and timer ticks;
// effects are what the view asks of the outside world (messages to send, calls, notifications,
// cues, timers to start or stop). The runtime (runtime.ts) carries effects out and feeds replies
// and ticks back in; components only render the state and dispatch events.
//
// The step hands each event, message and tick to the area of the view it concerns: connecting
// and the gates (connecting.ts), the roster and challenges (challenges.ts), the map vote,
// standby and match cards (matchCards.ts) and the chat (chat.ts). The state, events and effects
// are defined in state.ts.
import { launchLatchExpired, onRosterEvent, onRosterMessage } from "./challenges";
import { onChatEvent, onChatMessage, refreshWait } from "./chat";
import { onConnectingEvent, onConnectingMessage, onConnectingTimer } from "./connecting";
import { onMatchCardEvent, onMatchCardMessage, onMatchCardTimer } from "./matchCards";
import type { LobbyEvent, LobbyState, StepContext, StepResult, TimerName } from "./state";
import { Step } from "./step";
import { parseServerLine, type ServerMessage } from "./vocabulary";

export * from "./state";

/** One step of the lobby view. The state given is never changed. */
export function reduceLobby(state: LobbyState, event: LobbyEvent, ctx: StepContext): StepResult {
  const step = new Step(state, ctx);
  onEvent(step, event);
  return { state: unchangedOr(state, step.s), effects: step.fx };
}

/** The earlier state itself when no field changed, so the view does not draw again for nothing. */
function unchangedOr(before: LobbyState, after: LobbyState): LobbyState {
  for (const key of Object.keys(after) as (keyof LobbyState)[])
    if (after[key] !== before[key]) return after;
  return before;
}

function onEvent(step: Step, e: LobbyEvent) {
  switch (e.type) {
    case "line": {
      const message = parseServerLine(e.line);
      if (message) onServerMessage(step, message);
      return;
    }
    case "timer":
      onTimer(step, e.timer);
      return;
    case "addressEdited":
    case "connect":
    case "connectReplied":
    case "tryConnectingAgain":
    case "lobbyClosed":
    case "gameState":
    case "gameStateFailed":
    case "sendFailed":
    case "focus":
    case "leave":
      onConnectingEvent(step, e);
      return;
    case "soundsSwitched":
    case "selectFormat":
    case "onlyThisFormat":
    case "challenge":
    case "cancelChallenge":
    case "answer":
    case "quickMatch":
    case "cancelQuickMatch":
    case "launch":
    case "launched":
    case "launchFailed":
      onRosterEvent(step, e);
      return;
    case "pickMap":
    case "cancelStandby":
    case "tryAgain":
    case "leaveMatch":
      onMatchCardEvent(step, e);
      return;
    case "chatToggle":
    case "chatMute":
    case "compose":
    case "sendChat":
    case "endChat":
      onChatEvent(step, e);
      return;
  }
}

function onServerMessage(step: Step, m: ServerMessage) {
  switch (m.type) {
    case "welcome":
    case "updateRequired":
      onConnectingMessage(step, m);
      return;
    case "roster":
    case "challenged":
    case "challengeWithdrawn":
    case "challengeExpired":
    case "declined":
      onRosterMessage(step, m);
      return;
    case "mapChoice":
    case "match":
    case "standby":
    case "matchStarted":
    case "matchAborted":
    case "matchEnded":
      onMatchCardMessage(step, m);
      return;
    case "chat":
    case "chatTooFast":
    case "chatClosed":
    case "error":
      onChatMessage(step, m);
      return;
  }
}

function onTimer(step: Step, timer: TimerName) {
  switch (timer) {
    case "poll":
    case "ping":
    case "toast":
      onConnectingTimer(step, timer);
      return;
    case "launchLatch":
      launchLatchExpired(step);
      return;
    case "voteClock":
    case "countdown":
    case "autoEnd":
    case "deadline":
      onMatchCardTimer(step, timer);
      return;
    case "chatWait":
      refreshWait(step);
      return;
  }
}
