// The roster view: the roster as the server lists it, the format bar's choices, challenges made
// and received (with the limit on repeated ones), Quick Match, and launching the game from the
// tavern note.
import { REPEAT_LIMIT, REPEAT_WINDOW_MS, type RosterEvent } from "./state";
import type { Step } from "./step";
import { sameId, type PlayerId, type ServerMessage } from "./vocabulary";

type RosterMessage = Extract<
  ServerMessage,
  { type: "roster" | "challenged" | "challengeWithdrawn" | "challengeExpired" | "declined" }
>;

export function onRosterEvent(step: Step, e: RosterEvent) {
  const s = step.s;
  switch (e.type) {
    case "soundsSwitched":
      // A sample of what the switch turns on, before the setting is even stored.
      if (e.on) step.fx.push({ kind: "cue", cue: "cueGo" });
      return;
    case "selectFormat":
      s.selectedFormat = e.format;
      step.send({ type: "setFormat", format: e.format });
      return;
    case "onlyThisFormat":
      s.onlyThisFormat = e.on;
      return;
    case "challenge":
      // An earlier own challenge is replaced without a word; the server moves it.
      step.send({ type: "challenge", target: e.id });
      s.own = { to: e.id, nickname: e.nickname };
      watchOwnChallenge(step);
      return;
    case "cancelChallenge":
      if (!s.own) return;
      step.send({ type: "cancelChallenge" });
      s.own = null;
      return;
    case "answer": {
      const first = s.incoming[0];
      if (!first) return;
      step.send(
        e.accept ? { type: "accept", from: first.from } : { type: "decline", from: first.from },
      );
      s.incoming = s.incoming.filter((c) => !sameId(c.from, first.from));
      step.flash(false);
      return;
    }
    case "quickMatch":
      step.send({ type: "quickMatch" });
      return;
    case "cancelQuickMatch":
      step.send({ type: "cancelQuickMatch" });
      return;
    case "launch":
      // The button is disabled while the latch is blocked.
      if (s.localRunning || s.launching) return;
      step.latch({ type: "markLaunched" });
      step.fx.push({ kind: "launch", isoPath: e.isoPath });
      return;
    case "launched":
      step.toast("FFT is starting. Load your save and go to Tavern → Melee, then come back.");
      return;
    case "launchFailed":
      step.latch({ type: "clearLaunch" });
      s.error = e.text;
      return;
  }
}

export function onRosterMessage(step: Step, m: RosterMessage) {
  const s = step.s;
  switch (m.type) {
    case "roster":
      s.roster = m.players;
      watchOwnChallenge(step);
      return;
    case "challenged":
      challenged(step, m.from, m.nickname);
      return;
    case "challengeWithdrawn":
      s.incoming = s.incoming.filter((c) => !sameId(c.from, m.from));
      return;
    case "challengeExpired":
      if (s.own && sameId(s.own.to, m.target)) s.own = null;
      step.toast(`Your challenge to ${m.nickname} is off — ${m.reason}.`);
      return;
    case "declined":
      if (s.own && sameId(s.own.to, m.by)) s.own = null;
      step.toast(`${m.nickname} declined.`);
      return;
  }
}

/** Drops the own challenge when its target is now in a match or has left. */
export function watchOwnChallenge(step: Step) {
  const own = step.s.own;
  if (!own) return;
  const entry = step.s.roster.find((e) => sameId(e.id, own.to));
  if (entry && (entry.status === "matched" || entry.inSession)) {
    step.send({ type: "cancelChallenge" });
    step.s.own = null;
    step.toast(`${own.nickname} is in a match now.`);
  } else if (!entry) {
    step.s.own = null;
    step.toast(`${own.nickname} left the lobby.`);
  }
}

export function clearChallenges(step: Step) {
  step.s.incoming = [];
  step.s.own = null;
}

function challenged(step: Step, from: PlayerId, nickname: string) {
  const s = step.s;
  const now = step.ctx.now;
  // Every challenge counts towards the limit, those declined by it included.
  const earlier = s.challengeTimes.find((c) => sameId(c.from, from))?.times ?? [];
  const times = [...earlier.filter((t) => now - t < REPEAT_WINDOW_MS), now];
  s.challengeTimes = [...s.challengeTimes.filter((c) => !sameId(c.from, from)), { from, times }];
  if (step.ctx.limitRepeatChallenges && times.length > REPEAT_LIMIT) {
    step.send({ type: "decline", from }, "ignore");
    step.toast(`Ignoring repeat challenges from ${nickname} for a few minutes.`);
    return;
  }
  if (!s.incoming.some((c) => sameId(c.from, from)))
    s.incoming = [...s.incoming, { from, nickname }];
  step.notify({ title: "Challenge received", body: `${nickname} wants to play you.` });
  step.flash(true);
  step.cue("cueChallenge");
}

/** The launch latch's time ran out without the game seen running: the button is free again. */
export function launchLatchExpired(step: Step) {
  step.latch({ type: "expired" });
}
