// The roster view: the roster as the server lists it, the format bar's choices, challenges made
// and received (with the limit on repeated ones), Quick Match, and launching the game from the
// tavern note.
import { REPEAT_LIMIT, REPEAT_WINDOW_MS, type RosterEvent } from "./state";
import type { Handlers, Step, TimerHandlers } from "./step";
import { sameId, type PlayerId, type ServerMessage } from "./vocabulary";

export const challengeEvents = {
  soundsSwitched(step, e) {
    // A sample of what the switch turns on, before the setting is even stored.
    if (e.on) step.effects.push({ kind: "cue", cue: "cueGo" });
  },
  selectFormat(step, e) {
    step.state.selectedFormat = e.format;
    step.send({ type: "setFormat", format: e.format });
  },
  onlyThisFormat(step, e) {
    step.state.onlyThisFormat = e.on;
  },
  challenge(step, e) {
    // An earlier own challenge is replaced without a word; the server moves it.
    step.send({ type: "challenge", target: e.id });
    step.state.own = { to: e.id, nickname: e.nickname };
    watchOwnChallenge(step);
  },
  cancelChallenge(step) {
    if (!step.state.own) return;
    step.send({ type: "cancelChallenge" });
    step.state.own = null;
  },
  answer(step, e) {
    const { state } = step;
    const first = state.incoming[0];
    if (!first) return;
    step.send(
      e.accept ? { type: "accept", from: first.from } : { type: "decline", from: first.from },
    );
    state.incoming = state.incoming.filter((c) => !sameId(c.from, first.from));
    step.flash(false);
  },
  quickMatch(step) {
    step.send({ type: "quickMatch" });
  },
  cancelQuickMatch(step) {
    step.send({ type: "cancelQuickMatch" });
  },
  launch(step, e) {
    // The button is disabled while the latch is blocked.
    if (step.state.localRunning || step.state.launching) return;
    step.latch({ type: "markLaunched" });
    step.effects.push({ kind: "launch", isoPath: e.isoPath });
  },
  launched(step) {
    step.toast("FFT is starting. Load your save and go to Tavern → Melee, then come back.");
  },
  launchFailed(step, e) {
    step.latch({ type: "clearLaunch" });
    step.state.error = e.text;
  },
} satisfies Handlers<RosterEvent>;

export const challengeMessages = {
  roster(step, m) {
    step.state.roster = m.players;
    watchOwnChallenge(step);
  },
  challenged(step, m) {
    challenged(step, m.from, m.nickname);
  },
  challengeWithdrawn(step, m) {
    step.state.incoming = step.state.incoming.filter((c) => !sameId(c.from, m.from));
  },
  challengeExpired(step, m) {
    const { state } = step;
    if (state.own && sameId(state.own.to, m.target)) state.own = null;
    step.toast(`Your challenge to ${m.nickname} is off — ${m.reason}.`);
  },
  declined(step, m) {
    const { state } = step;
    if (state.own && sameId(state.own.to, m.by)) state.own = null;
    step.toast(`${m.nickname} declined.`);
  },
} satisfies Partial<Handlers<ServerMessage>>;

export const challengeTimers = {
  /** The launch latch's time ran out without the game seen running: the button is free again. */
  launchLatch(step) {
    step.latch({ type: "expired" });
  },
} satisfies Partial<TimerHandlers>;

/** Drops the own challenge when its target is now in a match or has left. */
export function watchOwnChallenge(step: Step) {
  const own = step.state.own;
  if (!own) return;
  const entry = step.state.roster.find((e) => sameId(e.id, own.to));
  if (entry && (entry.status === "matched" || entry.inSession)) {
    step.send({ type: "cancelChallenge" });
    step.state.own = null;
    step.toast(`${own.nickname} is in a match now.`);
  } else if (!entry) {
    step.state.own = null;
    step.toast(`${own.nickname} left the lobby.`);
  }
}

export function clearChallenges(step: Step) {
  step.state.incoming = [];
  step.state.own = null;
}

function challenged(step: Step, from: PlayerId, nickname: string) {
  const { state } = step;
  const now = step.ctx.now;
  // Every challenge counts towards the limit, those declined by it included.
  const earlier = state.challengeTimes.find((c) => sameId(c.from, from))?.times ?? [];
  const times = [...earlier.filter((t) => now - t < REPEAT_WINDOW_MS), now];
  state.challengeTimes = [
    ...state.challengeTimes.filter((c) => !sameId(c.from, from)),
    { from, times },
  ];
  if (step.ctx.limitRepeatChallenges && times.length > REPEAT_LIMIT) {
    step.send({ type: "decline", from }, "ignore");
    step.toast(`Ignoring repeat challenges from ${nickname} for a few minutes.`);
    return;
  }
  if (!state.incoming.some((c) => sameId(c.from, from)))
    state.incoming = [...state.incoming, { from, nickname }];
  step.notify({ title: "Challenge received", body: `${nickname} wants to play you.` });
  step.flash(true);
  step.cue("cueChallenge");
}
