// The lobby view's whole behaviour as one pure step: (state, event, context) → (state, effects).
// Events are the player's actions, the server's messages, native replies and timer ticks;
// effects are what the view asks of the outside world (messages to send, calls, notifications,
// cues, timers to start or stop). The runtime (runtime.ts) carries effects out and feeds replies
// and ticks back in; components only render the state and dispatch events.
//
// The step hands each event, message and tick to the area of the view it concerns: connecting
// and the gates (connecting.ts), the roster and challenges (challenges.ts), the map vote,
// standby and match cards (matchCards.ts) and the chat (chat.ts). Each area declares what it
// handles as tables; the router here is those tables joined. The state, events and effects are
// defined in state.ts.
import { challengeEvents, challengeMessages, challengeTimers } from "./challenges";
import { chatEvents, chatMessages, chatTimers } from "./chat";
import { connectingEvents, connectingMessages, connectingTimers } from "./connecting";
import { matchCardEvents, matchCardMessages, matchCardTimers } from "./matchCards";
import type { LobbyEvent, LobbyState, StepContext, StepResult } from "./state";
import { dispatch, joinHandlers, Step, type Handlers, type TimerHandlers } from "./step";
import { parseServerLine, type ServerMessage } from "./vocabulary";

// Typed as whole tables: a kind that no area handles fails to compile. Server lines and timer
// ticks belong to no area as such: the step reads and routes them itself (`onEvent`).
const eventHandlers: Handlers<Exclude<LobbyEvent, { type: "line" | "timer" }>> = joinHandlers(
  connectingEvents,
  challengeEvents,
  matchCardEvents,
  chatEvents,
);

const messageHandlers: Handlers<ServerMessage> = joinHandlers(
  connectingMessages,
  challengeMessages,
  matchCardMessages,
  chatMessages,
);

const timerHandlers: TimerHandlers = joinHandlers(
  connectingTimers,
  challengeTimers,
  matchCardTimers,
  chatTimers,
);

/** One step of the lobby view. The state given is never changed. */
export function reduceLobby(state: LobbyState, event: LobbyEvent, ctx: StepContext): StepResult {
  const step = new Step(state, ctx);
  onEvent(step, event);
  return { state: unchangedOr(state, step.state), effects: step.effects };
}

/** The earlier state itself when no field changed, so the view does not draw again for nothing. */
function unchangedOr(before: LobbyState, after: LobbyState): LobbyState {
  for (const key of Object.keys(after) as (keyof LobbyState)[])
    if (after[key] !== before[key]) return after;
  return before;
}

function onEvent(step: Step, event: LobbyEvent) {
  switch (event.type) {
    case "line": {
      const message = parseServerLine(event.line);
      if (message) dispatch(messageHandlers, step, message);
      return;
    }
    case "timer":
      timerHandlers[event.timer](step);
      return;
    default:
      dispatch(eventHandlers, step, event);
  }
}
