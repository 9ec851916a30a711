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
import { secondsUntil, type Step } from "./step";
import { clearChallenges, watchOwnChallenge } from "./challenges";
import { closeChat, setChatPartner } from "./chat";
import type { MatchMessage, ServerMessage } from "./vocabulary";
import { deadlineNotification, isCooperative, isHost, matchNotification } from "./wording";

type MatchCardMessage = Extract<
  ServerMessage,
  {
    type: "mapChoice" | "match" | "standby" | "matchStarted" | "matchAborted" | "matchEnded";
  }
>;

type MatchCardTimer = "voteClock" | "countdown" | "autoEnd" | "deadline";

export function onMatchCardEvent(step: Step, e: MatchCardEvent) {
  const s = step.s;
  switch (e.type) {
    case "pickMap":
      // Nothing changes here: the pick shows when the server echoes it in "mapChoice".
      if (s.vote && Number.isInteger(e.choice) && e.choice >= 0 && e.choice < s.vote.choices.length)
        step.send({ type: "pickMap", choice: e.choice });
      return;
    case "cancelStandby":
      if (!s.standby) return;
      step.send({ type: "endMatch" });
      endStandby(step);
      step.toast("Match called off.");
      return;
    case "tryAgain": {
      const match = s.match;
      if (!match || s.countdown > 0) return;
      step.send({ type: "endMatch" });
      step.send({ type: "challenge", target: match.opponentId });
      s.own = { to: match.opponentId, nickname: match.opponent };
      endMatch(step);
      s.started = null;
      step.toast(`Asked ${match.opponent} to go again.`);
      watchOwnChallenge(step);
      return;
    }
    case "leaveMatch": {
      if (!s.match) return;
      const counting = s.countdown > 0;
      step.send({ type: "endMatch" });
      endMatch(step);
      s.started = null;
      step.toast(counting ? "Match called off." : "Back in the lobby.");
      return;
    }
  }
}

export function onMatchCardMessage(step: Step, m: MatchCardMessage) {
  const s = step.s;
  switch (m.type) {
    case "mapChoice": {
      const opening = !s.voteInProgress;
      if (opening) step.chat({ log: AppendOnlyList.empty(), unread: 0, compose: "" });
      setChatPartner(step, m.opponent);
      clearChallenges(step);
      endStandby(step);
      s.started = null;
      endMatch(step);
      if (opening) step.cue("cueFound");
      const previous = s.vote;
      s.voteInProgress = true;
      const { type: _kind, ...vote } = m;
      s.vote = vote;
      // A pick or the opponent's vote repeats round and seconds: the clock runs on.
      if (!previous || previous.round !== m.round || previous.seconds !== m.seconds) {
        s.voteClock = Math.max(0, Math.round(m.seconds));
        if (s.voteClock > 0) step.startTimer("voteClock", STEP_MS, true);
        else step.stopTimer("voteClock");
      }
      step.flash(true);
      return;
    }
    case "match": {
      clearChallenges(step);
      endMatchFlow(step);
      s.match = m;
      if (isHost(m.role) && m.openWithinMs !== null && m.openWithinMs !== 0)
        s.deadline = step.ctx.now + m.openWithinMs;
      setChatPartner(step, m.opponent);
      s.countdown = Math.max(0, Math.round(m.countdownMs / 1000));
      step.notify(matchNotification(m.role, m.opponent, isCooperative(s.selectedFormat)));
      step.flash(true);
      step.cue(m.countdownMs === 0 ? "cueGo" : "cueFound");
      restartMatchClocks(step);
      if (s.deadline !== null) {
        refreshDeadline(step);
        if (s.deadlineRemaining > 0) step.startTimer("deadline", STEP_MS, true);
      }
      return;
    }
    case "standby":
      clearChallenges(step);
      endMatch(step);
      s.started = null;
      endVote(step);
      if (!s.standbyCuePlayed) {
        s.standbyCuePlayed = true;
        step.cue("cueFound");
      }
      s.standby = { opponent: m.opponent, message: m.message, map: m.map };
      setChatPartner(step, m.opponent);
      return;
    case "matchStarted":
      s.started = { opponent: m.opponent, verified: m.verified, map: m.map };
      endDeadline(step);
      endStandby(step);
      restartMatchClocks(step);
      return;
    case "matchAborted":
      closeChat(step);
      endMatchFlow(step);
      step.toast(m.reason);
      return;
    case "matchEnded":
      if (s.match && s.countdown > 0)
        step.toast("Your opponent backed out before the countdown finished.");
      endMatch(step);
      endStandby(step);
      endVote(step);
      return;
  }
}

export function onMatchCardTimer(step: Step, timer: MatchCardTimer) {
  const s = step.s;
  switch (timer) {
    case "voteClock":
      s.voteClock = Math.max(0, s.voteClock - 1);
      if (s.voteClock === 0 || !s.vote) step.stopTimer("voteClock");
      return;
    case "countdown":
      if (!s.match || s.countdown <= 0) {
        step.stopTimer("countdown");
        return;
      }
      s.countdown -= 1;
      if (s.countdown === 0) {
        step.cue("cueGo");
        step.stopTimer("countdown");
      } else if (s.countdown <= 5) {
        step.cue("cueTick");
      }
      return;
    case "autoEnd": {
      const match = s.match;
      if (!match) return;
      const unconfirmed = hostGoesAtOnceUnconfirmed(step, match);
      step.send({ type: "endMatch" });
      endMatch(step);
      if (unconfirmed)
        step.toast(
          `The lobby never confirmed ${match.opponent} went in. You can still message them below.`,
        );
      return;
    }
    case "deadline":
      refreshDeadline(step);
      return;
  }
}

/**
 * Ends every card of the flow and the record that both games met: the connection is lost, the
 * match is called off, or a new match card replaces whatever was shown.
 */
export function endMatchFlow(step: Step) {
  endVote(step);
  endStandby(step);
  endMatch(step);
  step.s.started = null;
}

function endVote(step: Step) {
  step.s.vote = null;
  step.s.voteInProgress = false;
  step.stopTimer("voteClock");
}

/**
 * Ends the match card with its clocks. The host deadline belongs to the match, so it ends too:
 * a deadline left running behind a vote or a standby card would warn about a match that is gone.
 */
function endMatch(step: Step) {
  step.s.match = null;
  step.stopTimer("countdown");
  step.stopTimer("autoEnd");
  endDeadline(step);
}

function endDeadline(step: Step) {
  step.s.deadline = null;
  step.s.deadlineRemaining = 0;
  step.s.warned = false;
  step.stopTimer("deadline");
}

function endStandby(step: Step) {
  step.s.standby = null;
  step.s.standbyCuePlayed = false;
}

/** Restarts the countdown's 1-second steps and the auto-end delay of the match shown. */
function restartMatchClocks(step: Step) {
  const match = step.s.match;
  if (!match) return;
  if (step.s.countdown > 0) step.startTimer("countdown", STEP_MS, true);
  else step.stopTimer("countdown");
  step.startTimer("autoEnd", autoEndDelay(step, match), false);
}

function hostGoesAtOnceUnconfirmed(step: Step, match: MatchMessage): boolean {
  return isHost(match.role) && match.countdownMs === 0 && step.s.started === null;
}

function autoEndDelay(step: Step, match: MatchMessage): number {
  if (hostGoesAtOnceUnconfirmed(step, match)) return HOST_AUTO_END_MS;
  return Math.max(0, match.countdownMs) + AUTO_END_AFTER_COUNTDOWN_MS;
}

/** Recomputes the host's remaining seconds and warns once when 30 or fewer are left. */
function refreshDeadline(step: Step) {
  const s = step.s;
  const deadline = s.deadline;
  if (deadline === null) {
    s.deadlineRemaining = 0;
    step.stopTimer("deadline");
    return;
  }
  const remaining = Math.max(0, secondsUntil(deadline, step.ctx.now));
  s.deadlineRemaining = remaining;
  if (remaining >= 1 && remaining <= HOST_WARNING_SECONDS && !s.warned) {
    s.warned = true;
    step.cue("cueHurry");
    step.notify(deadlineNotification(remaining, isCooperative(s.selectedFormat)));
    step.flash(true);
  }
  // At 0 the page only waits: the server calls the match off.
  if (remaining === 0) step.stopTimer("deadline");
}
