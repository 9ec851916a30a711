// The lobby view's whole behaviour as one pure step: (state, event, context) → (state, effects).
// Events are the player's actions, the server's messages, native replies and timer ticks;
// effects are what the view asks of the outside world (messages to send, calls, notifications,
// cues, timers to start or stop). The runtime (runtime.ts) carries effects out and feeds replies
// and ticks back in; components only render the state and dispatch events.
import { LAUNCH_LATCH_MS, stepLatch, type LatchEvent } from "../app/launch";
import { defaultLobbyAddress } from "../config";
import type { CueName } from "../audio/cues";
import {
  parseServerLine,
  sameId,
  type ClientMessage,
  type MapChoiceMessage,
  type MatchMap,
  type MatchMessage,
  type PlayerId,
  type RosterEntry,
  type ServerMessage,
} from "./vocabulary";
import { deadlineNotification, isCooperative, isHost, matchNotification } from "./wording";

export const LOOPBACK_ADDRESSES = ["127.0.0.1:27400", "localhost:27400"];
export const POLL_EVERY_MS = 4000;
export const PING_EVERY_MS = 30_000;
export const IDLE_AFTER_MS = 300_000;
export const TOAST_MS = 7000;
export const REPEAT_LIMIT = 3;
export const REPEAT_WINDOW_MS = 600_000;
export const STEP_MS = 1000;
export const HOST_WARNING_SECONDS = 30;
export const HOST_AUTO_END_MS = 90_000;
export const AUTO_END_AFTER_COUNTDOWN_MS = 55_000;
export const CHAT_WAIT_REFRESH_MS = 250;
export const SLOW_DOWN_BLOCK_MS = 8000;
export const COMPOSE_LIMIT = 240;

export type TimerName =
  | "poll"
  | "ping"
  | "toast"
  | "voteClock"
  | "countdown"
  | "autoEnd"
  | "deadline"
  | "chatWait"
  | "launchLatch";

export interface ChatLine {
  mine: boolean;
  nickname: string;
  text: string;
}

export interface ChatState {
  /** The opponent's nickname while the two can talk. */
  partner: string | null;
  log: ChatLine[];
  compose: string;
  /** Lines from the partner that arrived while the chat was folded. */
  unread: number;
  open: boolean;
  muted: boolean;
  /** Sending is blocked until this time (ms since 1970). */
  blockedUntil: number | null;
  waitSeconds: number;
}

/** The fields of the last "mapChoice". */
export type MapVote = Omit<MapChoiceMessage, "type">;

export interface StandbyCard {
  opponent: string;
  message: string;
  map: MatchMap | null;
}

export interface MatchStartedRecord {
  opponent: string;
  verified: unknown;
  map: MatchMap | null;
}

export interface PresenceReport {
  gameRunning: boolean;
  idle: boolean;
  inSession: boolean;
}

export interface LobbyState {
  address: string;
  /** Number of the latest connect attempt of this view; older replies are stale. */
  attempt: number;
  welcomed: boolean;
  updateRequired: { yours: string | null; required: string } | null;
  /** The own player id from "welcome"; undefined before one came. */
  you: PlayerId;
  error: string | null;
  toast: string | null;
  localRunning: boolean;
  localInSession: boolean;
  /** The view's own launch latch: a launch was asked for and the game is not yet seen running. */
  launching: boolean;
  focused: boolean;
  /** Bumped at each start and stop of presence, so late poll replies can be told apart. */
  presence: number;
  pollInFlight: boolean;
  lastSent: PresenceReport | null;

  roster: RosterEntry[];
  incoming: { from: PlayerId; nickname: string }[];
  own: { to: PlayerId; nickname: string } | null;
  selectedFormat: string;
  onlyThisFormat: boolean;
  challengeTimes: { from: PlayerId; times: number[] }[];

  vote: MapVote | null;
  voteInProgress: boolean;
  voteClock: number;
  standby: StandbyCard | null;
  standbyCuePlayed: boolean;
  match: MatchMessage | null;
  countdown: number;
  started: MatchStartedRecord | null;
  deadline: number | null;
  deadlineRemaining: number;
  warned: boolean;

  chat: ChatState;
}

export type Effect =
  | { kind: "send"; message: ClientMessage; onFailure: "show" | "ignore" }
  | { kind: "connect"; attempt: number; address: string; nickname: string }
  | { kind: "disconnect" }
  | { kind: "launch"; isoPath: string | null }
  /** Back to the menu, which closes the view. */
  | { kind: "back" }
  | { kind: "storeAddress"; address: string }
  | { kind: "pollGame"; generation: number }
  /** Presence started (watch the player's input from now) or stopped. */
  | { kind: "presence"; on: boolean }
  | { kind: "notify"; title: string; body: string }
  | { kind: "flash"; on: boolean }
  | { kind: "cue"; cue: CueName }
  /** Starts the timer, replacing a running one of the same name. */
  | { kind: "startTimer"; timer: TimerName; ms: number; repeat: boolean }
  | { kind: "stopTimer"; timer: TimerName };

export type LobbyEvent =
  | { type: "addressEdited"; text: string }
  | { type: "connect"; nickname: string }
  | { type: "connectReplied"; attempt: number; address: string; failure: string | null }
  | { type: "tryConnectingAgain" }
  | { type: "line"; line: string }
  | { type: "lobbyClosed" }
  | {
      type: "gameState";
      generation: number;
      running: boolean;
      inSession: boolean;
      lastInputAt: number;
    }
  | { type: "gameStateFailed"; generation: number }
  | { type: "sendFailed"; text: string }
  | { type: "timer"; timer: TimerName }
  | { type: "focus"; focused: boolean }
  /** The Sounds switch was turned on or off. */
  | { type: "soundsSwitched"; on: boolean }
  | { type: "selectFormat"; format: string }
  | { type: "onlyThisFormat"; on: boolean }
  | { type: "challenge"; id: PlayerId; nickname: string }
  | { type: "cancelChallenge" }
  | { type: "answer"; accept: boolean }
  | { type: "quickMatch" }
  | { type: "cancelQuickMatch" }
  | { type: "pickMap"; choice: number }
  | { type: "cancelStandby" }
  | { type: "tryAgain" }
  | { type: "leaveMatch" }
  | { type: "chatToggle" }
  | { type: "chatMute" }
  | { type: "compose"; text: string }
  | { type: "sendChat" }
  | { type: "endChat" }
  | { type: "launch"; isoPath: string | null }
  | { type: "launched" }
  | { type: "launchFailed"; text: string }
  | { type: "leave" };

/** What a step needs besides the state: the time and the settings as they are at this moment. */
export interface StepContext {
  now: number;
  soundsEnabled: boolean;
  limitRepeatChallenges: boolean;
}

export interface StepResult {
  state: LobbyState;
  effects: Effect[];
}

/** The address field's first text: the saved address unless it is empty or a loopback one. */
export function initialAddress(saved: string | null): string {
  if (saved === null || saved === "" || LOOPBACK_ADDRESSES.includes(saved.trim()))
    return defaultLobbyAddress;
  return saved;
}

const closedChat: ChatState = {
  partner: null,
  log: [],
  compose: "",
  unread: 0,
  open: false,
  muted: false,
  blockedUntil: null,
  waitSeconds: 0,
};

export function initialLobbyState(savedAddress: string | null, focused: boolean): LobbyState {
  return {
    address: initialAddress(savedAddress),
    attempt: 0,
    welcomed: false,
    updateRequired: null,
    you: undefined,
    error: null,
    toast: null,
    localRunning: false,
    localInSession: false,
    launching: false,
    focused,
    presence: 0,
    pollInFlight: false,
    lastSent: null,
    roster: [],
    incoming: [],
    own: null,
    selectedFormat: "standard",
    onlyThisFormat: true,
    challengeTimes: [],
    vote: null,
    voteInProgress: false,
    voteClock: 0,
    standby: null,
    standbyCuePlayed: false,
    match: null,
    countdown: 0,
    started: null,
    deadline: null,
    deadlineRemaining: 0,
    warned: false,
    chat: closedChat,
  };
}

/** Which card of the match flow is shown, if any (the vote first, then standby, then match). */
export function flowCard(s: LobbyState): "vote" | "standby" | "match" | null {
  if (s.vote) return "vote";
  if (s.standby) return "standby";
  if (s.match) return "match";
  return null;
}

/** The lobby music plays while the player waits in the roster with the game not in a session. */
export const lobbyMusicPlays = (s: LobbyState, lobbyMusicEnabled: boolean) =>
  lobbyMusicEnabled && s.welcomed && flowCard(s) === null && !s.localInSession;

/** Cuts a compose text to the limit without splitting a character. */
export function capCompose(text: string): string {
  const chars = [...text];
  return chars.length <= COMPOSE_LIMIT ? text : chars.slice(0, COMPOSE_LIMIT).join("");
}

const secondsUntil = (until: number, now: number) => Math.ceil((until - now) / 1000);

/** One step of the lobby view. The state given is never changed. */
export function reduceLobby(state: LobbyState, event: LobbyEvent, ctx: StepContext): StepResult {
  const step = new Step(state, ctx);
  step.handle(event);
  return { state: unchangedOr(state, step.s), effects: step.fx };
}

/** The earlier state itself when no field changed, so the view does not draw again for nothing. */
function unchangedOr(before: LobbyState, after: LobbyState): LobbyState {
  for (const key of Object.keys(after) as (keyof LobbyState)[])
    if (after[key] !== before[key]) return after;
  return before;
}

class Step {
  readonly s: LobbyState;
  readonly fx: Effect[] = [];

  constructor(
    state: LobbyState,
    readonly ctx: StepContext,
  ) {
    this.s = { ...state };
  }

  // --- small pieces ---------------------------------------------------------------------------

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

  // --- presence -------------------------------------------------------------------------------

  startPresence() {
    this.s.presence += 1;
    this.s.lastSent = null;
    this.fx.push({ kind: "presence", on: true });
    this.pollGame();
    this.startTimer("poll", POLL_EVERY_MS, true);
    this.startTimer("ping", PING_EVERY_MS, true);
  }
  stopPresence() {
    this.s.presence += 1;
    this.s.pollInFlight = false;
    this.fx.push({ kind: "presence", on: false });
    this.stopTimer("poll");
    this.stopTimer("ping");
  }
  pollGame() {
    // One game_state call at a time: a tick that finds one under way waits for the next.
    if (this.s.pollInFlight) return;
    this.s.pollInFlight = true;
    this.fx.push({ kind: "pollGame", generation: this.s.presence });
  }
  becomeUnwelcomed() {
    if (!this.s.welcomed) return;
    this.s.welcomed = false;
    this.stopPresence();
  }

  // --- challenges -----------------------------------------------------------------------------

  /** Drops the own challenge when its target is now in a match or has left. */
  watchOwnChallenge() {
    const own = this.s.own;
    if (!own) return;
    const entry = this.s.roster.find((e) => sameId(e.id, own.to));
    if (entry && (entry.status === "matched" || entry.inSession)) {
      this.send({ type: "cancelChallenge" });
      this.s.own = null;
      this.toast(`${own.nickname} is in a match now.`);
    } else if (!entry) {
      this.s.own = null;
      this.toast(`${own.nickname} left the lobby.`);
    }
  }

  clearChallenges() {
    this.s.incoming = [];
    this.s.own = null;
  }

  // --- match flow -----------------------------------------------------------------------------

  endVote() {
    this.s.vote = null;
    this.s.voteInProgress = false;
    this.stopTimer("voteClock");
  }
  /**
   * Ends the match card with its clocks. The host deadline belongs to the match, so it ends too:
   * a deadline left running behind a vote or a standby card would warn about a match that is gone.
   */
  endMatch() {
    this.s.match = null;
    this.stopTimer("countdown");
    this.stopTimer("autoEnd");
    this.endDeadline();
  }
  endDeadline() {
    this.s.deadline = null;
    this.s.deadlineRemaining = 0;
    this.s.warned = false;
    this.stopTimer("deadline");
  }
  endStandby() {
    this.s.standby = null;
    this.s.standbyCuePlayed = false;
  }
  /** Restarts the countdown's 1-second steps and the auto-end delay of the match shown. */
  restartMatchClocks() {
    const match = this.s.match;
    if (!match) return;
    if (this.s.countdown > 0) this.startTimer("countdown", STEP_MS, true);
    else this.stopTimer("countdown");
    this.startTimer("autoEnd", this.autoEndDelay(match), false);
  }
  hostGoesAtOnceUnconfirmed(match: MatchMessage): boolean {
    return isHost(match.role) && match.countdownMs === 0 && this.s.started === null;
  }
  autoEndDelay(match: MatchMessage): number {
    if (this.hostGoesAtOnceUnconfirmed(match)) return HOST_AUTO_END_MS;
    return Math.max(0, match.countdownMs) + AUTO_END_AFTER_COUNTDOWN_MS;
  }
  /** Recomputes the host's remaining seconds and warns once when 30 or fewer are left. */
  refreshDeadline() {
    const deadline = this.s.deadline;
    if (deadline === null) {
      this.s.deadlineRemaining = 0;
      this.stopTimer("deadline");
      return;
    }
    const remaining = Math.max(0, secondsUntil(deadline, this.ctx.now));
    this.s.deadlineRemaining = remaining;
    if (remaining >= 1 && remaining <= HOST_WARNING_SECONDS && !this.s.warned) {
      this.s.warned = true;
      this.cue("cueHurry");
      this.notify(deadlineNotification(remaining, isCooperative(this.s.selectedFormat)));
      this.flash(true);
    }
    // At 0 the page only waits: the server calls the match off.
    if (remaining === 0) this.stopTimer("deadline");
  }

  // --- chat -----------------------------------------------------------------------------------

  setChatPartner(nickname: string) {
    if (nickname !== this.s.chat.partner) {
      this.chat({ muted: false, blockedUntil: null, waitSeconds: 0 });
      this.stopTimer("chatWait");
    }
    this.chat({ partner: nickname });
  }
  closeChat() {
    this.s.chat = closedChat;
    this.stopTimer("chatWait");
  }
  blockChat(until: number) {
    this.chat({ blockedUntil: until });
    this.refreshWait();
    if (this.s.chat.blockedUntil !== null) this.startTimer("chatWait", CHAT_WAIT_REFRESH_MS, true);
  }
  refreshWait() {
    const until = this.s.chat.blockedUntil;
    if (until === null) {
      if (this.s.chat.waitSeconds !== 0) this.chat({ waitSeconds: 0 });
      return;
    }
    const n = secondsUntil(until, this.ctx.now);
    if (n <= 0) {
      this.chat({ blockedUntil: null, waitSeconds: 0 });
      this.stopTimer("chatWait");
    } else if (n !== this.s.chat.waitSeconds) {
      this.chat({ waitSeconds: n });
    }
  }

  // --- events ---------------------------------------------------------------------------------

  handle(e: LobbyEvent) {
    const s = this.s;
    switch (e.type) {
      case "addressEdited":
        s.address = e.text;
        return;
      case "connect":
        s.error = null;
        s.attempt += 1;
        this.fx.push({
          kind: "connect",
          attempt: s.attempt,
          address: s.address,
          nickname: e.nickname,
        });
        return;
      case "connectReplied":
        // A late success still stores the address it used.
        if (e.failure === null) this.fx.push({ kind: "storeAddress", address: e.address });
        else if (e.attempt === s.attempt) s.error = e.failure;
        return;
      case "tryConnectingAgain":
        s.updateRequired = null;
        return;
      case "line": {
        const message = parseServerLine(e.line);
        if (message) this.server(message);
        return;
      }
      case "lobbyClosed":
        this.becomeUnwelcomed();
        s.roster = [];
        this.endVote();
        this.endStandby();
        this.endMatch();
        s.started = null;
        this.clearChallenges();
        s.error = "Lost connection to the lobby.";
        return;
      case "gameState": {
        if (e.generation !== s.presence) return;
        s.pollInFlight = false;
        this.latch({ type: "running", running: e.running });
        s.localInSession = e.inSession;
        const report: PresenceReport = {
          gameRunning: e.running,
          idle: !e.running && this.ctx.now - e.lastInputAt > IDLE_AFTER_MS,
          inSession: e.inSession,
        };
        const last = s.lastSent;
        if (
          last === null ||
          last.gameRunning !== report.gameRunning ||
          last.idle !== report.idle ||
          last.inSession !== report.inSession
        ) {
          // Recorded before the send: a lost report goes again only when a value changes.
          s.lastSent = report;
          this.send({ type: "status", ...report }, "ignore");
        }
        return;
      }
      case "gameStateFailed":
        if (e.generation === s.presence) s.pollInFlight = false;
        return;
      case "sendFailed":
        s.error = e.text;
        return;
      case "timer":
        this.tick(e.timer);
        return;
      case "focus":
        s.focused = e.focused;
        return;
      case "soundsSwitched":
        // A sample of what the switch turns on, before the setting is even stored.
        if (e.on) this.fx.push({ kind: "cue", cue: "cueGo" });
        return;
      case "selectFormat":
        s.selectedFormat = e.format;
        this.send({ type: "setFormat", format: e.format });
        return;
      case "onlyThisFormat":
        s.onlyThisFormat = e.on;
        return;
      case "challenge":
        // An earlier own challenge is replaced without a word; the server moves it.
        this.send({ type: "challenge", target: e.id });
        s.own = { to: e.id, nickname: e.nickname };
        this.watchOwnChallenge();
        return;
      case "cancelChallenge":
        if (!s.own) return;
        this.send({ type: "cancelChallenge" });
        s.own = null;
        return;
      case "answer": {
        const first = s.incoming[0];
        if (!first) return;
        this.send(
          e.accept ? { type: "accept", from: first.from } : { type: "decline", from: first.from },
        );
        s.incoming = s.incoming.filter((c) => !sameId(c.from, first.from));
        this.flash(false);
        return;
      }
      case "quickMatch":
        this.send({ type: "quickMatch" });
        return;
      case "cancelQuickMatch":
        this.send({ type: "cancelQuickMatch" });
        return;
      case "pickMap":
        // Nothing changes here: the pick shows when the server echoes it in "mapChoice".
        if (
          s.vote &&
          Number.isInteger(e.choice) &&
          e.choice >= 0 &&
          e.choice < s.vote.choices.length
        )
          this.send({ type: "pickMap", choice: e.choice });
        return;
      case "cancelStandby":
        if (!s.standby) return;
        this.send({ type: "endMatch" });
        this.endStandby();
        this.toast("Match called off.");
        return;
      case "tryAgain": {
        const match = s.match;
        if (!match || s.countdown > 0) return;
        this.send({ type: "endMatch" });
        this.send({ type: "challenge", target: match.opponentId });
        s.own = { to: match.opponentId, nickname: match.opponent };
        this.endMatch();
        s.started = null;
        this.toast(`Asked ${match.opponent} to go again.`);
        this.watchOwnChallenge();
        return;
      }
      case "leaveMatch": {
        if (!s.match) return;
        const counting = s.countdown > 0;
        this.send({ type: "endMatch" });
        this.endMatch();
        s.started = null;
        this.toast(counting ? "Match called off." : "Back in the lobby.");
        return;
      }
      case "chatToggle":
        this.chat(s.chat.open ? { open: false } : { open: true, unread: 0 });
        return;
      case "chatMute":
        this.chat({ muted: !s.chat.muted });
        return;
      case "compose":
        this.chat({ compose: capCompose(e.text) });
        return;
      case "sendChat": {
        const text = s.chat.compose.trim();
        if (text === "" || s.chat.waitSeconds > 0) return;
        this.chat({ compose: "" });
        // Not logged here: the line shows when the server sends it back as the player's own.
        this.send({ type: "chat", text });
        return;
      }
      case "endChat":
        this.send({ type: "endChat" });
        return;
      case "launch":
        // The button is disabled while the latch is blocked.
        if (s.localRunning || s.launching) return;
        this.latch({ type: "markLaunched" });
        this.fx.push({ kind: "launch", isoPath: e.isoPath });
        return;
      case "launched":
        this.toast("FFT is starting. Load your save and go to Tavern → Melee, then come back.");
        return;
      case "launchFailed":
        this.latch({ type: "clearLaunch" });
        s.error = e.text;
        return;
      case "leave":
        this.fx.push({ kind: "disconnect" }, { kind: "back" });
        return;
    }
  }

  tick(timer: TimerName) {
    const s = this.s;
    switch (timer) {
      case "poll":
        if (s.welcomed) this.pollGame();
        return;
      case "ping":
        if (s.welcomed) this.send({ type: "ping" }, "ignore");
        return;
      case "toast":
        s.toast = null;
        return;
      case "voteClock":
        s.voteClock = Math.max(0, s.voteClock - 1);
        if (s.voteClock === 0 || !s.vote) this.stopTimer("voteClock");
        return;
      case "countdown":
        if (!s.match || s.countdown <= 0) {
          this.stopTimer("countdown");
          return;
        }
        s.countdown -= 1;
        if (s.countdown === 0) {
          this.cue("cueGo");
          this.stopTimer("countdown");
        } else if (s.countdown <= 5) {
          this.cue("cueTick");
        }
        return;
      case "autoEnd": {
        const match = s.match;
        if (!match) return;
        const unconfirmed = this.hostGoesAtOnceUnconfirmed(match);
        this.send({ type: "endMatch" });
        this.endMatch();
        if (unconfirmed)
          this.toast(
            `The lobby never confirmed ${match.opponent} went in. You can still message them below.`,
          );
        return;
      }
      case "deadline":
        this.refreshDeadline();
        return;
      case "chatWait":
        this.refreshWait();
        return;
      case "launchLatch":
        this.latch({ type: "expired" });
        return;
    }
  }

  server(m: ServerMessage) {
    const s = this.s;
    switch (m.type) {
      case "welcome":
        s.you = m.you;
        s.error = null;
        s.updateRequired = null;
        if (!s.welcomed) {
          s.welcomed = true;
          this.startPresence();
        }
        return;
      case "updateRequired":
        s.updateRequired = { yours: m.yours, required: m.required };
        this.becomeUnwelcomed();
        s.error = null;
        this.fx.push({ kind: "disconnect" });
        return;
      case "roster":
        s.roster = m.players;
        this.watchOwnChallenge();
        return;
      case "challenged":
        this.challenged(m.from, m.nickname);
        return;
      case "challengeWithdrawn":
        s.incoming = s.incoming.filter((c) => !sameId(c.from, m.from));
        return;
      case "challengeExpired":
        if (s.own && sameId(s.own.to, m.target)) s.own = null;
        this.toast(`Your challenge to ${m.nickname} is off — ${m.reason}.`);
        return;
      case "declined":
        if (s.own && sameId(s.own.to, m.by)) s.own = null;
        this.toast(`${m.nickname} declined.`);
        return;
      case "mapChoice": {
        const opening = !s.voteInProgress;
        if (opening) this.chat({ log: [], unread: 0, compose: "" });
        this.setChatPartner(m.opponent);
        this.clearChallenges();
        this.endStandby();
        s.started = null;
        this.endMatch();
        if (opening) this.cue("cueFound");
        const previous = s.vote;
        s.voteInProgress = true;
        const { type: _kind, ...vote } = m;
        s.vote = vote;
        // A pick or the opponent's vote repeats round and seconds: the clock runs on.
        if (!previous || previous.round !== m.round || previous.seconds !== m.seconds) {
          s.voteClock = Math.max(0, Math.round(m.seconds));
          if (s.voteClock > 0) this.startTimer("voteClock", STEP_MS, true);
          else this.stopTimer("voteClock");
        }
        this.flash(true);
        return;
      }
      case "match": {
        this.clearChallenges();
        this.endStandby();
        s.started = null;
        this.endVote();
        this.endMatch();
        s.match = m;
        if (isHost(m.role) && m.openWithinMs !== null && m.openWithinMs !== 0)
          s.deadline = this.ctx.now + m.openWithinMs;
        this.setChatPartner(m.opponent);
        s.countdown = Math.max(0, Math.round(m.countdownMs / 1000));
        this.notify(matchNotification(m.role, m.opponent, isCooperative(s.selectedFormat)));
        this.flash(true);
        this.cue(m.countdownMs === 0 ? "cueGo" : "cueFound");
        this.restartMatchClocks();
        if (s.deadline !== null) {
          this.refreshDeadline();
          if (s.deadlineRemaining > 0) this.startTimer("deadline", STEP_MS, true);
        }
        return;
      }
      case "standby":
        this.clearChallenges();
        this.endMatch();
        s.started = null;
        this.endVote();
        if (!s.standbyCuePlayed) {
          s.standbyCuePlayed = true;
          this.cue("cueFound");
        }
        s.standby = { opponent: m.opponent, message: m.message, map: m.map };
        this.setChatPartner(m.opponent);
        return;
      case "matchStarted":
        s.started = { opponent: m.opponent, verified: m.verified, map: m.map };
        this.endDeadline();
        this.endStandby();
        this.restartMatchClocks();
        return;
      case "matchAborted":
        this.endDeadline();
        this.closeChat();
        this.endMatch();
        this.endStandby();
        s.started = null;
        this.endVote();
        this.toast(m.reason);
        return;
      case "matchEnded":
        if (s.match && s.countdown > 0)
          this.toast("Your opponent backed out before the countdown finished.");
        this.endMatch();
        this.endStandby();
        this.endVote();
        return;
      case "chat":
        this.chatLine(m.mine, m.nickname, m.text);
        return;
      case "chatTooFast":
        this.blockChat(this.ctx.now + m.retryInMs);
        return;
      case "chatClosed":
        this.closeChat();
        this.toast(m.reason);
        return;
      case "error":
        this.serverError(m.message);
        return;
    }
  }

  challenged(from: PlayerId, nickname: string) {
    const s = this.s;
    const now = this.ctx.now;
    // Every challenge counts towards the limit, those declined by it included.
    const earlier = s.challengeTimes.find((c) => sameId(c.from, from))?.times ?? [];
    const times = [...earlier.filter((t) => now - t < REPEAT_WINDOW_MS), now];
    s.challengeTimes = [...s.challengeTimes.filter((c) => !sameId(c.from, from)), { from, times }];
    if (this.ctx.limitRepeatChallenges && times.length > REPEAT_LIMIT) {
      this.send({ type: "decline", from }, "ignore");
      this.toast(`Ignoring repeat challenges from ${nickname} for a few minutes.`);
      return;
    }
    if (!s.incoming.some((c) => sameId(c.from, from)))
      s.incoming = [...s.incoming, { from, nickname }];
    this.notify({ title: "Challenge received", body: `${nickname} wants to play you.` });
    this.flash(true);
    this.cue("cueChallenge");
  }

  chatLine(mine: boolean, nickname: string, text: string) {
    const chat = this.s.chat;
    this.chat({ log: [...chat.log, { mine, nickname, text }] });
    if (mine) return;
    if (!chat.open) this.chat({ unread: chat.unread + 1 });
    if (chat.muted) return;
    this.cue("cueChirp");
    if (!this.s.focused) {
      this.flash(true);
      this.notify({ title: `${nickname} says`, body: text });
    }
  }

  serverError(message: string) {
    const lower = message.toLowerCase();
    if (lower.includes("slow down") || lower.includes("a lot of messages")) {
      this.blockChat(this.ctx.now + SLOW_DOWN_BLOCK_MS);
      return;
    }
    if (lower.includes("chat") && this.s.chat.partner !== null) {
      this.closeChat();
      this.toast("This lobby closes the chat when the match starts.");
      return;
    }
    this.s.error = message;
  }
}
