// Native events, subscribed in one place and turned into typed callbacks.
import { listen } from "./bridge";

export const onLobbyMessage = (handler: (line: string) => void) =>
  listen("lobby:message", (payload) => handler(String(payload)));

export const onLobbyClosed = (handler: () => void) => listen("lobby:closed", () => handler());

export const onFocusChanged = (handler: (focused: boolean) => void) =>
  listen("window:focus-changed", (payload) => handler(payload === true));
