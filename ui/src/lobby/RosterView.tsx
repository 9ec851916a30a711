// The roster view: the format bar with the player's switches, the chosen format's rules, the
// challenge cards, the players with their Challenge buttons, the launch note and Quick Match.
import type { ReactNode } from "react";
import { findFormat } from "../app/formats";
import type { LatchView } from "../app/launch";
import { LaunchButton } from "../components/LaunchButton";
import { RulesPanel } from "../components/RulesPanel";
import { REPEAT_LIMIT, REPEAT_WINDOW_MS, type LobbyEvent, type LobbyState } from "./state";
import { challengeTitle } from "./headings";
import {
  fileNameOf,
  formatOptions,
  hiddenPlayersLine,
  moreWaitingLine,
  playerStatusPill,
  readRoster,
  selfLine,
} from "./roster";
import { sameId, type RosterEntry } from "./vocabulary";

const openFftFirst = "Open FFT first";

export interface RosterViewProps {
  s: LobbyState;
  dispatch: (event: LobbyEvent) => void;
  /** The talk card, when a chat partner is set. */
  talk: ReactNode;
  limitRepeatChallenges: boolean;
  onLimitRepeatChallengesChange: (on: boolean) => void;
  soundsEnabled: boolean;
  onSoundsChange: (on: boolean) => void;
  lobbyMusicEnabled: boolean;
  onLobbyMusicEnabledChange: (on: boolean) => void;
  patchedIso: string | null;
  latch: LatchView;
  onLaunch: () => void;
  onLeave: () => void;
}

function Toggle({
  label,
  title,
  checked,
  onChange,
}: {
  label: string;
  title?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="formatbar__toggle" title={title}>
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />{" "}
      {label}
    </label>
  );
}

function StatusPills({ entry }: { entry: RosterEntry }) {
  const pill = playerStatusPill(entry);
  return (
    <>
      <span className={`pill pill--${pill.tone}`}>{pill.label}</span>{" "}
      <span className="pill pill--format">{entry.formatLabel}</span>
    </>
  );
}

export function RosterView(props: RosterViewProps) {
  const { s, dispatch } = props;
  const view = readRoster(s.roster, s.you, s.selectedFormat, s.onlyThisFormat);
  const ready = view.ownGameRunning;
  const first = s.incoming[0];
  const more = moreWaitingLine(s.incoming.length);
  const selectedLabel = findFormat(s.selectedFormat)?.label ?? "";

  return (
    <>
      {props.talk}

      <div className="formatbar">
        <label className="formatbar__field">
          Format{" "}
          <select
            value={s.selectedFormat}
            disabled={view.searching}
            title={view.searching ? "Cancel Quick Match to change format" : undefined}
            onChange={(e) => dispatch({ type: "selectFormat", format: e.target.value })}
          >
            {formatOptions(s.roster).map(({ format, label }) => (
              <option key={format.id} value={format.id}>
                {label}
              </option>
            ))}
          </select>
        </label>
        <Toggle
          label="Only show this format"
          checked={s.onlyThisFormat}
          onChange={(on) => dispatch({ type: "onlyThisFormat", on })}
        />
        <Toggle
          label="Limit repeat challenges"
          title={`After ${REPEAT_LIMIT} challenges from the same player, further ones are declined automatically for ${REPEAT_WINDOW_MS / 60_000} minutes.`}
          checked={props.limitRepeatChallenges}
          onChange={props.onLimitRepeatChallengesChange}
        />
        <Toggle
          label="Sounds"
          title="A tone when you're challenged, and when it's time to act."
          checked={props.soundsEnabled}
          onChange={props.onSoundsChange}
        />
        <Toggle
          label="Music"
          title="Background music while you wait here."
          checked={props.lobbyMusicEnabled}
          onChange={props.onLobbyMusicEnabledChange}
        />
      </div>

      <RulesPanel formatId={s.selectedFormat} />

      {ready ? (
        <p className="fine">
          {view.searching
            ? `Searching for a ${selectedLabel} match — cancel to change format.`
            : "Quick Match only pairs players who picked the same format."}
        </p>
      ) : (
        <div className="alert alert--warn">
          <p>
            <strong>Open FFT before you challenge anyone.</strong>
          </p>
          <p>
            Challenging and Quick Match are switched off until your game is running. A match starts
            in seconds, and launching FFT and walking to the tavern takes minutes — so agreeing to
            one now would only leave the other player waiting. There's a Launch FFT button below.
          </p>
        </div>
      )}

      {first && (
        <div className="patchcard challengecard">
          <div className="patchcard__title">{challengeTitle(first.nickname)}</div>
          {more && <p className="patchcard__meta">{more}</p>}
          {!ready && (
            <p className="patchcard__meta">
              Open FFT before you can accept — a match starts in seconds and launching the game
              takes minutes.
            </p>
          )}
          <div className="actions">
            <button
              type="button"
              className="btn btn--primary"
              disabled={!ready}
              title={ready ? undefined : openFftFirst}
              onClick={() => dispatch({ type: "answer", accept: true })}
            >
              Accept
            </button>
            <button
              type="button"
              className="btn"
              onClick={() => dispatch({ type: "answer", accept: false })}
            >
              Decline
            </button>
          </div>
        </div>
      )}

      {s.own && (
        <div className="patchcard challengecard">
          <div className="patchcard__title">Waiting for {s.own.nickname} to accept</div>
          <p className="patchcard__meta">
            One challenge at a time — challenging someone else moves it to them.
          </p>
          <div className="actions">
            <button
              type="button"
              className="btn"
              onClick={() => dispatch({ type: "cancelChallenge" })}
            >
              Cancel challenge
            </button>
          </div>
        </div>
      )}

      <div className="candidates players">
        {view.own && (
          <div className="candidate candidate--self">
            <div className="candidate__main">
              <div className="candidate__name">
                {view.own.nickname} <span className="pill pill--you">You</span>{" "}
                <StatusPills entry={view.own} />
              </div>
              <div className="candidate__message">{selfLine(view.own)}</div>
            </div>
          </div>
        )}
        {view.shown.map((entry, i) => {
          const waiting = s.own !== null && sameId(s.own.to, entry.id);
          return (
            <div className="candidate" key={i}>
              <div className="candidate__main">
                <div className="candidate__name">
                  {entry.nickname} <StatusPills entry={entry} />
                </div>
                {!entry.gameRunning && entry.status !== "matched" && (
                  <div className="candidate__message">
                    They haven't got the game running yet — a countdown won't give them time to
                    launch it and reach the tavern.
                  </div>
                )}
              </div>
              {entry.status !== "matched" &&
                (waiting ? (
                  <button type="button" className="btn btn--sm" disabled>
                    Waiting…
                  </button>
                ) : (
                  <button
                    type="button"
                    className="btn btn--sm"
                    disabled={!ready}
                    title={ready ? undefined : openFftFirst}
                    onClick={() =>
                      dispatch({ type: "challenge", id: entry.id, nickname: entry.nickname })
                    }
                  >
                    Challenge
                  </button>
                ))}
            </div>
          );
        })}
      </div>

      {view.shown.length === 0 && (
        <p className="emptynote">
          {view.hidden > 0
            ? hiddenPlayersLine(view.hidden)
            : "Nobody else is connected right now. When someone else opens their launcher and connects to this same address, they'll appear here — whether or not they have the game open."}
        </p>
      )}

      <div className="tavernnote">
        {props.patchedIso !== null ? (
          <div className="launchtarget">
            Will launch: <code className="code">{fileNameOf(props.patchedIso)}</code>
            <span className="launchtarget__path">{props.patchedIso}</span>
          </div>
        ) : (
          <div className="launchtarget">
            No patched game on record — run Install first, or PPSSPP will open with no game.
          </div>
        )}
        <div className="actions">
          <LaunchButton latch={props.latch} onLaunch={props.onLaunch} />
        </div>
      </div>

      <div className="actions">
        {view.searching ? (
          <button
            type="button"
            className="btn"
            onClick={() => dispatch({ type: "cancelQuickMatch" })}
          >
            Cancel Quick Match
          </button>
        ) : (
          <button
            type="button"
            className="btn btn--primary"
            disabled={!ready}
            title={ready ? undefined : openFftFirst}
            onClick={() => dispatch({ type: "quickMatch" })}
          >
            Quick Match
          </button>
        )}
        <button type="button" className="btn btn--ghost" onClick={props.onLeave}>
          Back to menu
        </button>
      </div>
    </>
  );
}
