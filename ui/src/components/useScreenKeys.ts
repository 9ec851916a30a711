import { useEffect, useEffectEvent } from "react";

/** True while a modal dialog (the changelog overlay) is open over the screens. */
const dialogOpen = () => document.querySelector('[role="dialog"][aria-modal="true"]') !== null;

/**
 * Hands the document's key presses to a screen while it is shown. Keys pressed while a modal
 * dialog is open belong to the dialog: Escape there closes the dialog, not the screen under it.
 */
export function useScreenKeys(handler: (event: KeyboardEvent) => void): void {
  const onKey = useEffectEvent((event: KeyboardEvent) => {
    if (!dialogOpen()) handler(event);
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKey(event);
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, []);
}
