// The lobby view's ports onto the real page: the shell's lobby commands and events, the window's
// focus and input events, the page's clock and timers, and the sound cues.
import { browserTimers } from "../app/launch";
import { playCueNamed } from "../audio/cues";
import { gameState, lobbyConnect, lobbyDisconnect, lobbySend } from "../shell/commands";
import { onFocusChanged, onLobbyClosed, onLobbyMessage } from "../shell/events";
import type { LobbyPorts } from "./runtime";

const inputEvents = ["mousemove", "keydown", "mousedown", "wheel"] as const;

export interface PageCallbacks {
  notify(title: string, body: string): void;
  flash(on: boolean): void;
  storeAddress(address: string): void;
}

export function pageLobbyPorts(page: () => PageCallbacks): LobbyPorts {
  return {
    now: () => Date.now(),
    timers: browserTimers,
    send: lobbySend,
    connect: (address, nickname) => lobbyConnect(address, nickname),
    disconnect: lobbyDisconnect,
    gameState,
    notify: (title, body) => page().notify(title, body),
    flash: (on) => page().flash(on),
    cue: playCueNamed,
    storeAddress: (address) => page().storeAddress(address),
    listen({ line, closed, focus }) {
      const onFocus = () => focus(true);
      const onBlur = () => focus(false);
      window.addEventListener("focus", onFocus);
      window.addEventListener("blur", onBlur);
      const stops = [onLobbyMessage(line), onLobbyClosed(closed), onFocusChanged(focus)];
      return () => {
        window.removeEventListener("focus", onFocus);
        window.removeEventListener("blur", onBlur);
        for (const stop of stops) stop();
      };
    },
    watchInput(onInput) {
      for (const name of inputEvents) window.addEventListener(name, onInput, { passive: true });
      return () => {
        for (const name of inputEvents) window.removeEventListener(name, onInput);
      };
    },
    hasFocus: () => document.hasFocus(),
  };
}
