// The page window's own events and state: focus, the player's input, and scrolling.

/** Calls `handler` with true when the page window gains focus and false when it loses it. */
export function onWindowFocus(handler: (focused: boolean) => void): () => void {
  const onFocus = () => handler(true);
  const onBlur = () => handler(false);
  window.addEventListener("focus", onFocus);
  window.addEventListener("blur", onBlur);
  return () => {
    window.removeEventListener("focus", onFocus);
    window.removeEventListener("blur", onBlur);
  };
}

const inputEvents = ["mousemove", "keydown", "mousedown", "wheel"] as const;

/** Calls `handler` on each mouse move, key press, click or wheel turn; returns the stop. */
export function onPlayerInput(handler: () => void): () => void {
  for (const name of inputEvents) window.addEventListener(name, handler, { passive: true });
  return () => {
    for (const name of inputEvents) window.removeEventListener(name, handler);
  };
}

export const windowHasFocus = () => document.hasFocus();

/** Scrolls the document to the top at once. */
export const scrollToTop = () => window.scrollTo({ top: 0, left: 0, behavior: "instant" });
