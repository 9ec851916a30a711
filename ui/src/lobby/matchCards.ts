// The match flow's cards: the map vote with its clock, the standby card, and the match card with
// its countdown, the host's deadline and the auto-end; each card carries the chat.
import { AppendOnlyList } from "./appendOnlyList";
import {
  AUTO_END_AFTER_COUNTDOWN_MS,
  HOST_AUTO_END_MS,
  HOST_WARNING_SECONDS,
  STEP_MS,
  type MatchCardEvent,
} from "./state";
import { secondsUntil, type Handlers, type Step, type TimerHandlers } from "./step";
import { clearChallenges, watchOwnChallenge } from "./challenges";
import { closeChat, setChatPartner } from "./chat";
import type { MatchMessage, ServerMessage } from "./vocabulary";
import { deadlineNotification, isCooperative, isHost, matchNotification } from "./wording";

export const matchCardEvents = {
  pickMap(step, e) {
    const vote = step.state.vote;
    // Nothing changes here: the pick shows when the server echoes it in "mapChoice".
    if (vote && Number.isInteger(e.choice) && e.choice >= 0 && e.choice < vote.choices.length)
      step.send({ type: "pickMap", choice: e.choice });
  },
  cancelStandby(step) {
    if (!step.state.standby) return;
    step.send({ type: "endMatch" });
    endStandby(step);
    step.toast("Match called off.");
  },
  tryAgain(step) {
    const { state } = step;
    const match = state.match;
    if (!match || state.countdown > 0) return;
    step.send({ type: "endMatch" });
    step.send({ type: "challenge", target: match.opponentId });
    state.own = { to: match.opponentId, nickname: match.opponent };
    endMatch(step);
    state.started = null;
    step.toast(`Asked ${match.opponent} to go again.`);
    watchOwnChallenge(step);
  },
  leaveMatch(step) {
    const { state } = step;
    if (!state.match) return;
    const counting = state.countdown > 0;
    step.send({ type: "endMatch" });
    endMatch(step);
    state.started = null;
    step.toast(counting ? "Match called off." : "Back in the lobby.");
  },
} satisfies Handlers<MatchCardEvent>;

export const matchCardMessages = {
  mapChoice(step, m) {
    const { state } = step;
    const opening = !state.voteInProgress;
    if (opening) step.chat({ log: AppendOnlyList.empty(), unread: 0, compose: "" });
    setChatPartner(step, m.opponent);
    clearChallenges(step);
    endStandby(step);
    state.started = null;
    endMatch(step);
    if (opening) step.cue("cueFound");
    const previous = state.vote;
    state.voteInProgress = true;
    const { type: _kind, ...vote } = m;
    state.vote = vote;
    // A pick or the opponent's vote repeats round and seconds: the clock runs on.
    if (!previous || previous.round !== m.round || previous.seconds !== m.seconds) {
      state.voteClock = Math.max(0, Math.round(m.seconds));
      if (state.voteClock > 0) step.startTimer("voteClock", STEP_MS, true);
      else step.stopTimer("voteClock");
    }
    step.flash(true);
  },
  match(step, m) {
    const { state } = step;
    clearChallenges(step);
    endMatchFlow(step);
    state.match = m;
    if (isHost(m.role) && m.openWithinMs !== null && m.openWithinMs !== 0)
      state.deadline = step.ctx.now + m.openWithinMs;
    setChatPartner(step, m.opponent);
    state.countdown = Math.max(0, Math.round(m.countdownMs / 1000));
    step.notify(matchNotification(m.role, m.opponent, isCooperative(state.selectedFormat)));
    step.flash(true);
    step.cue(m.countdownMs === 0 ? "cueGo" : "cueFound");
    restartMatchClocks(step);
    if (state.deadline !== null) {
      refreshDeadline(step);
      if (state.deadlineRemaining > 0) step.startTimer("deadline", STEP_MS, true);
    }
  },
  standby(step, m) {
    const { state } = step;
    clearChallenges(step);
    endMatch(step);
    state.started = null;
    endVote(step);
    if (!state.standbyCuePlayed) {
      state.standbyCuePlayed = true;
      step.cue("cueFound");
    }
    state.standby = { opponent: m.opponent, message: m.message, map: m.map };
    setChatPartner(step, m.opponent);
  },
  matchStarted(step, m) {
    step.state.started = { opponent: m.opponent, verified: m.verified, map: m.map };
    endDeadline(step);
    endStandby(step);
    restartMatchClocks(step);
  },
  matchAborted(step, m) {
    closeChat(step);
    endMatchFlow(step);
    step.toast(m.reason);
  },
  matchEnded(step) {
    if (step.state.match && step.state.countdown > 0)
      step.toast("Your opponent backed out before the countdown finished.");
    endMatch(step);
    endStandby(step);
    endVote(step);
  },
} satisfies Partial<Handlers<ServerMessage>>;

export const matchCardTimers = {
  voteClock(step) {
    const { state } = step;
    state.voteClock = Math.max(0, state.voteClock - 1);
    if (state.voteClock === 0 || !state.vote) step.stopTimer("voteClock");
  },
  countdown(step) {
    const { state } = step;
    if (!state.match || state.countdown <= 0) {
      step.stopTimer("countdown");
      return;
    }
    state.countdown -= 1;
    if (state.countdown === 0) {
      step.cue("cueGo");
      step.stopTimer("countdown");
    } else if (state.countdown <= 5) {
      step.cue("cueTick");
    }
  },
  autoEnd(step) {
    const match = step.state.match;
    if (!match) return;
    const unconfirmed = hostGoesAtOnceUnconfirmed(step, match);
    step.send({ type: "endMatch" });
    endMatch(step);
    if (unconfirmed)
      step.toast(
        `The lobby never confirmed ${match.opponent} went in. You can still message them below.`,
      );
  },
  deadline: refreshDeadline,
} satisfies Partial<TimerHandlers>;

/**
 * Ends every card of the flow and the record that both games met: the connection is lost, the
 * match is called off, or a new match card replaces whatever was shown.
 */
export function endMatchFlow(step: Step) {
  endVote(step);
  endStandby(step);
  endMatch(step);
  step.state.started = null;
}

function endVote(step: Step) {
  step.state.vote = null;
  step.state.voteInProgress = false;
  step.stopTimer("voteClock");
}

/**
 * Ends the match card with its clocks. The host deadline belongs to the match, so it ends too:
 * a deadline left running behind a vote or a standby card would warn about a match that is gone.
 */
function endMatch(step: Step) {
  step.state.match = null;
  step.stopTimer("countdown");
  step.stopTimer("autoEnd");
  endDeadline(step);
}

function endDeadline(step: Step) {
  step.state.deadline = null;
  step.state.deadlineRemaining = 0;
  step.state.warned = false;
  step.stopTimer("deadline");
}

function endStandby(step: Step) {
  step.state.standby = null;
  step.state.standbyCuePlayed = false;
}

/** Restarts the countdown's 1-second steps and the auto-end delay of the match shown. */
function restartMatchClocks(step: Step) {
  const match = step.state.match;
  if (!match) return;
  if (step.state.countdown > 0) step.startTimer("countdown", STEP_MS, true);
  else step.stopTimer("countdown");
  step.startTimer("autoEnd", autoEndDelay(step, match), false);
}

function hostGoesAtOnceUnconfirmed(step: Step, match: MatchMessage): boolean {
  return isHost(match.role) && match.countdownMs === 0 && step.state.started === null;
}

function autoEndDelay(step: Step, match: MatchMessage): number {
  if (hostGoesAtOnceUnconfirmed(step, match)) return HOST_AUTO_END_MS;
  return Math.max(0, match.countdownMs) + AUTO_END_AFTER_COUNTDOWN_MS;
}

/** Recomputes the host's remaining seconds and warns once when 30 or fewer are left. */
function refreshDeadline(step: Step) {
  const { state } = step;
  const deadline = state.deadline;
  if (deadline === null) {
    state.deadlineRemaining = 0;
    step.stopTimer("deadline");
    return;
  }
  const remaining = Math.max(0, secondsUntil(deadline, step.ctx.now));
  state.deadlineRemaining = remaining;
  if (remaining >= 1 && remaining <= HOST_WARNING_SECONDS && !state.warned) {
    state.warned = true;
    step.cue("cueHurry");
    step.notify(deadlineNotification(remaining, isCooperative(state.selectedFormat)));
    step.flash(true);
  }
  // At 0 the page only waits: the server calls the match off.
  if (remaining === 0) step.stopTimer("deadline");
}
