// The cards of the match flow: the map vote, the standby card ("Don't join yet.") and the match
// card with its countdown. Each carries the chat.
import type { ReactNode } from "react";
import { HOST_WARNING_SECONDS, type LobbyEvent, type LobbyState } from "./state";
import { matchHeading, voteHeading } from "./headings";
import type { MatchMap } from "./vocabulary";
import {
  actionLine,
  isCooperative,
  isHost,
  mapDecidedLabel,
  mapMetaLine,
  minutesAndSeconds,
  versusWord,
  voteNote,
} from "./wording";

interface CardProps {
  s: LobbyState;
  dispatch: (event: LobbyEvent) => void;
  /** The chat panel, built by the view. */
  chat: ReactNode;
}

/** The map a match is played on, with how it was settled; nothing without a map. */
export function MapBanner({ map }: { map: MatchMap | null }) {
  if (!map) return null;
  return (
    <div className="mapbanner">
      <div className="mapbanner__label">{mapDecidedLabel(map)}</div>
      <div className="mapbanner__name">
        <strong>{map.name}</strong>
      </div>
      <div className="mapbanner__meta">{mapMetaLine(map)}</div>
    </div>
  );
}

export function VoteCard({ s, dispatch, chat }: CardProps) {
  const vote = s.vote;
  if (!vote) return null;
  const [pickNote, roundNote] = voteNote(vote.yourPick, vote.opponentPicked, vote.round);
  return (
    <div className="matchcard">
      <div className="matchcard__role">{voteHeading(vote.round)}</div>
      <div className="matchcard__vs">
        {versusWord(isCooperative(s.selectedFormat))} <strong>{vote.opponent}</strong>
      </div>
      <div className={`mapvote__clock${s.voteClock <= 5 ? " mapvote__clock--low" : ""}`}>
        {s.voteClock}s
      </div>
      <div className="mapvote__choices">
        {vote.choices.map((choice, i) => (
          <button
            type="button"
            key={i}
            className={`mapvote__choice${vote.yourPick === i ? " mapvote__choice--picked" : ""}`}
            aria-pressed={vote.yourPick === i}
            onClick={() => dispatch({ type: "pickMap", choice: i })}
          >
            <strong>{choice.name}</strong>
            <span>{choice.size}</span>
          </button>
        ))}
      </div>
      <p className="matchcard__note">
        {pickNote}
        <br />
        {roundNote}
      </p>
      {chat}
    </div>
  );
}

export function StandbyCard({ s, dispatch, chat }: CardProps) {
  const standby = s.standby;
  if (!standby) return null;
  return (
    <div className="matchcard">
      <div className="matchcard__role">
        {isCooperative(s.selectedFormat) ? "Partnered with" : "Matched against"} {standby.opponent}
      </div>
      <MapBanner map={standby.map} />
      <div className="matchcard__waiting">
        <span className="spinner" aria-hidden="true" />
      </div>
      <p className="matchcard__steps">
        <strong>Don't join yet.</strong>
        <br />
        Joining too early can put you with the wrong host. You'll be told when it's time.
        <br />
        {standby.message}
      </p>
      {chat}
      <div className="actions actions--center">
        <button type="button" className="btn" onClick={() => dispatch({ type: "cancelStandby" })}>
          Cancel and go back to the lobby
        </button>
      </div>
    </div>
  );
}

function matchNote(s: LobbyState): string {
  const match = s.match!;
  const host = isHost(match.role);
  if (match.countdownMs > 0)
    return `Your opponent is told to ${host ? "join" : "host"} at the same moment.`;
  if (!host) return `${match.opponent} is hosting and waiting for you.`;
  if (s.started) return `${s.started.opponent} is joining now.`;
  return `${match.opponent} joins as soon as your match is up.`;
}

export function MatchCard({ s, dispatch, chat }: CardProps) {
  const match = s.match;
  if (!match) return null;
  const host = isHost(match.role);
  const coop = isCooperative(s.selectedFormat);
  const counting = s.countdown > 0;
  const remaining = s.deadlineRemaining;
  return (
    <div className="matchcard">
      <div className="matchcard__role">{matchHeading(match.role)}</div>
      <div className="matchcard__vs">
        {versusWord(coop)} <strong>{match.opponent}</strong>
      </div>
      <MapBanner map={match.map ?? s.started?.map ?? null} />
      <div className="matchcard__count" aria-live="polite">
        {counting ? s.countdown : "Go!"}
      </div>
      <p className="matchcard__steps">
        {counting ? "Get FFT ready. When this hits zero:" : "Do this now:"}
        <br />
        <strong>{actionLine(match.role, coop)}</strong>
        <br />
        <span className="matchcard__note">{matchNote(s)}</span>
      </p>
      {host && s.started === null && s.deadline !== null && (
        <p
          className={`matchcard__deadline${remaining <= HOST_WARNING_SECONDS ? " matchcard__deadline--low" : ""}`}
        >
          <strong>{minutesAndSeconds(remaining)}</strong>{" "}
          {remaining > 0 ? "before this is called off" : "— calling it off"}
        </p>
      )}
      {chat}
      <div className="actions actions--center">
        {!counting && (
          <button
            type="button"
            className="btn btn--primary"
            onClick={() => dispatch({ type: "tryAgain" })}
          >
            Try again
          </button>
        )}
        <button type="button" className="btn" onClick={() => dispatch({ type: "leaveMatch" })}>
          {counting ? "Cancel match" : "Back to the lobby"}
        </button>
      </div>
    </div>
  );
}
