// The lobby view: connects to the lobby server, shows who is there and carries the player from
// a challenge through the map vote to the match. Its behaviour lives in lobby/flow.ts; this
// component renders that state and dispatches the player's actions.
import { useEffect, useLayoutEffect, useState } from "react";
import { latchView } from "../app/launch";
import { useStore } from "../app/store";
import { startLobbyMusic } from "../audio/lobbyMusic";
import { Announcer } from "../components/Announcer";
import { LiveRegion } from "../components/LiveRegion";
import { StickyText } from "../components/StickyText";
import { partnerName } from "../config";
import { lobbyAnnouncement } from "../lobby/announce";
import { ChatPanel } from "../lobby/ChatPanel";
import { lobbyMusicPlays, lobbyView } from "../lobby/state";
import { ConnectForm, PatchOutdatedGate, SaveResetGate, UpdateRequiredGate } from "../lobby/Gates";
import { MatchCard, StandbyCard, VoteCard } from "../lobby/MatchFlow";
import { pageLobbyPorts } from "../lobby/ports";
import { RosterView } from "../lobby/RosterView";
import { createLobbyRuntime, type LobbyHost } from "../lobby/runtime";
import { useScreenHeading } from "../components/screenFocus";

export interface LobbyScreenProps {
  onBack: () => void;
  onUpdateLauncher: () => void;
  saveResetPending: boolean;
  patchOutdated: boolean;
  onGoToUpdate: () => void;
  /** The name field, else the emulator's nickname, else the empty text. */
  nickname: string;
  savedAddress: string | null;
  patchedIso: string | null;
  /** Reported after each successful connect with the address used. */
  onAddressChange: (address: string) => void;
  limitRepeatChallenges: boolean;
  onLimitRepeatChallengesChange: (on: boolean) => void;
  chatFilter: boolean;
  onChatFilterChange: (on: boolean) => void;
  lobbyMusicEnabled: boolean;
  onLobbyMusicEnabledChange: (on: boolean) => void;
  soundsEnabled: boolean;
  onSoundsEnabledChange: (on: boolean) => void;
  /** Page-wide services the lobby view uses. */
  notifyUser: (title: string, body: string) => void;
  flashTaskbar: (on?: boolean) => void;
}

/** The lobby view. */
export function LobbyScreen(props: LobbyScreenProps) {
  const heading = useScreenHeading();
  const host: LobbyHost = {
    soundsEnabled: props.soundsEnabled,
    limitRepeatChallenges: props.limitRepeatChallenges,
    notify: props.notifyUser,
    flash: props.flashTaskbar,
    storeAddress: props.onAddressChange,
    back: props.onBack,
  };
  // The runtime outlives renders; it is handed the host of each one.
  const [runtime] = useState(() => createLobbyRuntime(pageLobbyPorts, host, props.savedAddress));
  useLayoutEffect(() => runtime.setHost(host));
  useEffect(() => runtime.start(), [runtime]);
  const s = useStore(runtime.store);
  const dispatch = runtime.dispatch;
  const view = lobbyView(s, props);

  const musicOn = lobbyMusicPlays(s, props.lobbyMusicEnabled);
  useEffect(() => (musicOn ? startLobbyMusic() : undefined), [musicOn]);

  const chat = (
    <ChatPanel
      chat={s.chat}
      filter={props.chatFilter}
      onFilterChange={props.onChatFilterChange}
      dispatch={dispatch}
    />
  );

  let body;
  if (view === "saveReset")
    body = <SaveResetGate onGoToUpdate={props.onGoToUpdate} onBack={props.onBack} />;
  else if (view === "patchOutdated")
    body = <PatchOutdatedGate onGoToUpdate={props.onGoToUpdate} onBack={props.onBack} />;
  else if (view === "updateRequired")
    body = (
      <UpdateRequiredGate
        yours={s.updateRequired!.yours}
        required={s.updateRequired!.required}
        onUpdateLauncher={props.onUpdateLauncher}
        onTryAgain={() => dispatch({ type: "tryConnectingAgain" })}
        onBack={props.onBack}
      />
    );
  else if (view === "connect")
    body = (
      <ConnectForm
        address={s.address}
        onAddressChange={(text) => dispatch({ type: "addressEdited", text })}
        onConnect={() => dispatch({ type: "connect", nickname: props.nickname })}
        onBack={props.onBack}
      />
    );
  else if (view === "vote") body = <VoteCard s={s} dispatch={dispatch} chat={chat} />;
  else if (view === "standby") body = <StandbyCard s={s} dispatch={dispatch} chat={chat} />;
  else if (view === "match") body = <MatchCard s={s} dispatch={dispatch} chat={chat} />;
  else
    body = (
      <RosterView
        s={s}
        dispatch={dispatch}
        talk={
          s.chat.partner !== null && (
            <div className="matchcard matchcard--talk">
              <div className="matchcard__role">Still talking to {s.chat.partner}</div>
              {chat}
            </div>
          )
        }
        limitRepeatChallenges={props.limitRepeatChallenges}
        onLimitRepeatChallengesChange={props.onLimitRepeatChallengesChange}
        soundsEnabled={props.soundsEnabled}
        onSoundsChange={(on) => {
          dispatch({ type: "soundsSwitched", on });
          props.onSoundsEnabledChange(on);
        }}
        lobbyMusicEnabled={props.lobbyMusicEnabled}
        onLobbyMusicEnabledChange={props.onLobbyMusicEnabledChange}
        patchedIso={props.patchedIso}
        latch={latchView(s.localRunning, s.launching)}
        onLaunch={() => dispatch({ type: "launch", isoPath: props.patchedIso })}
        onLeave={() => dispatch({ type: "leave" })}
      />
    );

  return (
    <section className="panel lobby">
      <div className="lobbyhead">
        <h2 ref={heading} tabIndex={-1}>
          Lobby
        </h2>
      </div>
      <ol className="howto">
        <li>
          <strong>Start FFT and get to the tavern first.</strong> Load your save, go into a town,
          and stop at <em>Tavern → Melee</em>. You need to be here so that you are ready to find a
          match.
        </li>
        <li>
          <strong>Then come back here</strong> and pick someone, or press Quick Match.
        </li>
        <li>
          <strong>You'll be told host or join.</strong> Switch to FFT and pick that option when it
          says Go.
        </li>
      </ol>
      <p className="fine">
        The lobby is hosted by {partnerName}, who also run the ad-hoc relay the game itself uses. It
        arranges who plays whom and starts you together.
      </p>
      <LiveRegion role="alert">
        {s.error !== null && (
          <div className="alert alert--float">
            <p>
              <StickyText text={s.error} />
            </p>
          </div>
        )}
      </LiveRegion>
      <LiveRegion role="status">
        {s.error === null && s.toast !== null && (
          <div className="alert alert--ok alert--float">
            <p>
              <StickyText text={s.toast} />
            </p>
          </div>
        )}
      </LiveRegion>
      {body}
      <Announcer lines={lobbyAnnouncement(s, view)} />
    </section>
  );
}
