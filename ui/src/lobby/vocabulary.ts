// The lobby's messages: one JSON object per line, its kind in `type`. The native side relays the
// lines untouched, so this module is the only reader and writer of the vocabulary. Every line
// from the server is checked here before anything else sees it: a line that is not a JSON
// object, a kind we do not know, or a known kind whose fields are missing or of the wrong type is
// dropped without a word, so the view never meets a value it cannot show.

/**
 * A player id as the server chose it: any JSON value, stored and echoed back as received and
 * compared with `sameId`. Never shown.
 */
export type PlayerId = unknown;

export type FormatIdText = string;

/** The server's view of one connected player, the receiving player included. */
export interface RosterEntry {
  id: PlayerId;
  nickname: string;
  /** "searching" (quick-match queue), "matched" (in a match), anything else: neither. */
  status: string;
  gameRunning: boolean;
  idle: boolean;
  inSession: boolean;
  format: FormatIdText;
  formatLabel: string;
}

/** The map a match is played on, as far as the server tells it. */
export interface MatchMap {
  /** How the map was settled: "agreed", "yoursAlone", "theirsAlone", "drawn", or other. */
  decided: string | null;
  name: string | null;
  size: string | null;
  format: string | null;
}

export interface MapOption {
  name: string;
  size: string;
}

export type ServerMessage =
  | { type: "welcome"; you: PlayerId }
  | { type: "updateRequired"; yours: string | null; required: string }
  | { type: "roster"; players: RosterEntry[] }
  | { type: "challenged"; from: PlayerId; nickname: string }
  | { type: "challengeWithdrawn"; from: PlayerId }
  | { type: "challengeExpired"; target: PlayerId; nickname: string; reason: string }
  | { type: "declined"; by: PlayerId; nickname: string }
  | {
      type: "mapChoice";
      opponent: string;
      round: number;
      choices: MapOption[];
      seconds: number;
      yourPick: number | null;
      opponentPicked: boolean;
    }
  | {
      type: "match";
      /** "host" hosts; any other value joins. */
      role: string;
      opponent: string;
      opponentId: PlayerId;
      countdownMs: number;
      openWithinMs: number | null;
      map: MatchMap | null;
    }
  | { type: "standby"; opponent: string; message: string; map: MatchMap | null }
  | { type: "matchStarted"; opponent: string; verified: unknown; map: MatchMap | null }
  | { type: "matchAborted"; reason: string }
  | { type: "matchEnded" }
  | { type: "chat"; mine: boolean; nickname: string; text: string }
  | { type: "chatTooFast"; retryInMs: number }
  | { type: "chatClosed"; reason: string }
  | { type: "error"; message: string };

export type MatchMessage = Extract<ServerMessage, { type: "match" }>;
export type MapChoiceMessage = Extract<ServerMessage, { type: "mapChoice" }>;

/** What the page sends through `lobby_send`; the native side sorts the keys on the wire. */
export type ClientMessage =
  | { type: "status"; gameRunning: boolean; idle: boolean; inSession: boolean }
  | { type: "ping" }
  | { type: "setFormat"; format: FormatIdText }
  | { type: "challenge"; target: PlayerId }
  | { type: "cancelChallenge" }
  | { type: "accept"; from: PlayerId }
  | { type: "decline"; from: PlayerId }
  | { type: "quickMatch" }
  | { type: "cancelQuickMatch" }
  | { type: "pickMap"; choice: number }
  | { type: "endMatch" }
  | { type: "chat"; text: string }
  | { type: "endChat" };

/**
 * Whether two player ids are the same: same JSON type and value. A missing id matches nothing.
 * Ids are scalars in practice; structured ones are compared by their JSON form, key order aside.
 */
export function sameId(a: PlayerId, b: PlayerId): boolean {
  if (a === undefined || b === undefined) return false;
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  return canonicalJson(a) === canonicalJson(b);
}

function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (typeof value === "object" && value !== null) {
    const keys = Object.keys(value).sort();
    const record = value as Record<string, unknown>;
    return `{${keys.map((k) => `${JSON.stringify(k)}:${canonicalJson(record[k])}`).join(",")}}`;
  }
  return JSON.stringify(value);
}

/** Thrown inside the parser when a field does not hold what its kind needs. */
class Malformed extends Error {}

type Json = Record<string, unknown>;

// Own keys only: a line such as {"type":"chat","constructor":1} must not reach the prototype.
const own = (o: Json, key: string): unknown => (Object.hasOwn(o, key) ? o[key] : undefined);

const isObject = (v: unknown): v is Json =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function text(o: Json, key: string): string {
  const v = own(o, key);
  if (typeof v !== "string") throw new Malformed(key);
  return v;
}

function num(o: Json, key: string): number {
  const v = own(o, key);
  // JSON.parse turns 1e999 into Infinity; no timer or clock can use that.
  if (typeof v !== "number" || !Number.isFinite(v)) throw new Malformed(key);
  return v;
}

function flag(o: Json, key: string): boolean {
  const v = own(o, key);
  if (typeof v !== "boolean") throw new Malformed(key);
  return v;
}

function id(o: Json, key: string): PlayerId {
  const v = own(o, key);
  if (v === undefined) throw new Malformed(key);
  return v;
}

/** An optional text: absent, null or of another type gives null. */
function optionalText(o: Json, key: string): string | null {
  const v = own(o, key);
  return typeof v === "string" ? v : null;
}

/** An optional number: absent, null or of another type gives null. */
function optionalNumber(o: Json, key: string): number | null {
  const v = own(o, key);
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

function list(o: Json, key: string): unknown[] {
  const v = own(o, key);
  if (!Array.isArray(v)) throw new Malformed(key);
  return v;
}

function matchMap(o: Json): MatchMap | null {
  const m = own(o, "map");
  if (!isObject(m)) return null;
  return {
    decided: optionalText(m, "decided"),
    name: optionalText(m, "name"),
    size: optionalText(m, "size"),
    format: optionalText(m, "format"),
  };
}

function rosterEntry(v: unknown): RosterEntry | null {
  if (!isObject(v)) return null;
  try {
    return {
      id: id(v, "id"),
      nickname: text(v, "nickname"),
      status: text(v, "status"),
      gameRunning: flag(v, "gameRunning"),
      idle: flag(v, "idle"),
      inSession: flag(v, "inSession"),
      format: text(v, "format"),
      formatLabel: text(v, "formatLabel"),
    };
  } catch (e) {
    if (e instanceof Malformed) return null;
    throw e;
  }
}

function mapOption(v: unknown): MapOption {
  if (!isObject(v)) throw new Malformed("choices");
  return { name: text(v, "name"), size: text(v, "size") };
}

function readKind(o: Json, type: string): ServerMessage | null {
  switch (type) {
    case "welcome":
      return { type, you: id(o, "you") };
    case "updateRequired":
      return { type, yours: optionalText(o, "yours"), required: text(o, "required") };
    case "roster":
      // A malformed entry is left out; the others keep their order.
      return {
        type,
        players: list(o, "players")
          .map(rosterEntry)
          .filter((e): e is RosterEntry => e !== null),
      };
    case "challenged":
      return { type, from: id(o, "from"), nickname: text(o, "nickname") };
    case "challengeWithdrawn":
      return { type, from: id(o, "from") };
    case "challengeExpired":
      return {
        type,
        target: id(o, "target"),
        nickname: text(o, "nickname"),
        reason: text(o, "reason"),
      };
    case "declined":
      return { type, by: id(o, "by"), nickname: text(o, "nickname") };
    case "mapChoice":
      // Every choice must be whole: a pick is sent as an index into this list.
      return {
        type,
        opponent: text(o, "opponent"),
        round: num(o, "round"),
        choices: list(o, "choices").map(mapOption),
        seconds: num(o, "seconds"),
        yourPick: optionalNumber(o, "yourPick"),
        opponentPicked: flag(o, "opponentPicked"),
      };
    case "match":
      return {
        type,
        role: text(o, "role"),
        opponent: text(o, "opponent"),
        opponentId: id(o, "opponentId"),
        countdownMs: num(o, "countdownMs"),
        openWithinMs: optionalNumber(o, "openWithinMs"),
        map: matchMap(o),
      };
    case "standby":
      return { type, opponent: text(o, "opponent"), message: text(o, "message"), map: matchMap(o) };
    case "matchStarted":
      return {
        type,
        opponent: text(o, "opponent"),
        verified: own(o, "verified") ?? null,
        map: matchMap(o),
      };
    case "matchAborted":
      return { type, reason: text(o, "reason") };
    case "matchEnded":
      return { type };
    case "chat":
      return {
        type,
        mine: Boolean(own(o, "mine")),
        nickname: text(o, "nickname"),
        text: text(o, "text"),
      };
    case "chatTooFast":
      return { type, retryInMs: optionalNumber(o, "retryInMs") ?? 0 };
    case "chatClosed":
      return { type, reason: text(o, "reason") };
    case "error":
      return { type, message: text(o, "message") };
    default:
      return null;
  }
}

/**
 * One line from the lobby server as a message of the vocabulary, or null when the line is to be
 * dropped (not JSON, not an object, an unknown kind, or required fields missing or mistyped).
 */
export function parseServerLine(line: string): ServerMessage | null {
  let value: unknown;
  try {
    value = JSON.parse(line);
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  const type = own(value, "type");
  if (typeof type !== "string") return null;
  try {
    return readKind(value, type);
  } catch (e) {
    if (e instanceof Malformed) return null;
    throw e;
  }
}
