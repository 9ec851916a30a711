// The lobby view's ports onto the real page: the shell's lobby commands and events, the window's
// focus and input events, the page's clock, the launch command and the sound cues.
import { playCueNamed } from "../audio/cues";
import { pageClock } from "../shell/clock";
import {
  gameState,
  launchPpsspp,
  lobbyConnect,
  lobbyDisconnect,
  lobbySend,
} from "../shell/commands";
import { onFocusChanged, onLobbyClosed, onLobbyMessage } from "../shell/events";
import { onPlayerInput, onWindowFocus, windowHasFocus } from "../shell/window";
import type { LobbyPorts } from "./runtime";

export const pageLobbyPorts: LobbyPorts = {
  clock: pageClock,
  send: lobbySend,
  connect: lobbyConnect,
  disconnect: lobbyDisconnect,
  gameState,
  launch: launchPpsspp,
  cue: playCueNamed,
  listen({ line, closed, focus }) {
    const stops = [
      onWindowFocus(focus),
      onLobbyMessage(line),
      onLobbyClosed(closed),
      onFocusChanged(focus),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  },
  watchInput: onPlayerInput,
  hasFocus: windowHasFocus,
};
