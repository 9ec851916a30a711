// The lobby view's state, the events that step it and the effects a step asks for, with the
// constants of its timers and limits. The step itself is flow.ts; it and the areas it hands each
// event to (connecting.ts, challenges.ts, matchCards.ts, chat.ts) stand on this module.
import type { CueName } from "../audio/cues";
import { defaultLobbyAddress } from "../config";
import { AppendOnlyList } from "./appendOnlyList";
import type {
  ClientMessage,
  MapChoiceMessage,
  MatchMap,
  MatchMessage,
  PlayerId,
  RosterEntry,
} from "./vocabulary";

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
  /** Every line since the chat began or was last emptied, in arrival order. */
  log: AppendOnlyList<ChatLine>;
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

/** Connecting, presence, focus and leaving: the frame of the view. */
export type ConnectingEvent =
  | { type: "addressEdited"; text: string }
  | { type: "connect"; nickname: string }
  | { type: "connectReplied"; attempt: number; address: string; failure: string | null }
  | { type: "tryConnectingAgain" }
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
  | { type: "focus"; focused: boolean }
  | { type: "leave" };

/** The roster view: the format bar and its switches, challenges, Quick Match and launching. */
export type RosterEvent =
  /** The Sounds switch was turned on or off. */
  | { type: "soundsSwitched"; on: boolean }
  | { type: "selectFormat"; format: string }
  | { type: "onlyThisFormat"; on: boolean }
  | { type: "challenge"; id: PlayerId; nickname: string }
  | { type: "cancelChallenge" }
  | { type: "answer"; accept: boolean }
  | { type: "quickMatch" }
  | { type: "cancelQuickMatch" }
  | { type: "launch"; isoPath: string | null }
  | { type: "launched" }
  | { type: "launchFailed"; text: string };

/** The map vote, standby and match cards. */
export type MatchCardEvent =
  | { type: "pickMap"; choice: number }
  | { type: "cancelStandby" }
  | { type: "tryAgain" }
  | { type: "leaveMatch" };

export type ChatEvent =
  | { type: "chatToggle" }
  | { type: "chatMute" }
  | { type: "compose"; text: string }
  | { type: "sendChat" }
  | { type: "endChat" };

export type LobbyEvent =
  | ConnectingEvent
  | RosterEvent
  | MatchCardEvent
  | ChatEvent
  | { type: "line"; line: string }
  | { type: "timer"; timer: TimerName };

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

export const closedChat: ChatState = {
  partner: null,
  log: AppendOnlyList.empty(),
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

/** The gates the lobby view stands behind that come from outside it: the player's own data. */
export interface LobbyGates {
  saveResetPending: boolean;
  patchOutdated: boolean;
}

/**
 * What the lobby view shows below its head: a gate (the save reset, the outdated patch, the
 * server's demand for a newer launcher), the connect form, a card of the match flow, or the roster.
 */
export type LobbyView =
  | "saveReset"
  | "patchOutdated"
  | "updateRequired"
  | "connect"
  | "vote"
  | "standby"
  | "match"
  | "roster";

export function lobbyView(s: LobbyState, gates: LobbyGates): LobbyView {
  if (gates.saveResetPending) return "saveReset";
  if (gates.patchOutdated) return "patchOutdated";
  if (s.updateRequired) return "updateRequired";
  if (!s.welcomed) return "connect";
  return flowCard(s) ?? "roster";
}

/** The lobby music plays while the player waits in the roster with the game not in a session. */
export const lobbyMusicPlays = (s: LobbyState, lobbyMusicEnabled: boolean) =>
  lobbyMusicEnabled && s.welcomed && flowCard(s) === null && !s.localInSession;

/** Cuts a compose text to the limit without splitting a character. */
export function capCompose(text: string): string {
  const chars = [...text];
  return chars.length <= COMPOSE_LIMIT ? text : chars.slice(0, COMPOSE_LIMIT).join("");
}
