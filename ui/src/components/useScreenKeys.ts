import { useEffect, useRef } from "react";

/** True while a modal dialog (the changelog overlay) is open over the screens. */
const dialogOpen = () => document.querySelector('[role="dialog"][aria-modal="true"]') !== null;

/**
 * Hands the document's key presses to a screen while it is shown. Keys pressed while a modal
 * dialog is open belong to the dialog: Escape there closes the dialog, not the screen under it.
 */
export function useScreenKeys(handler: (event: KeyboardEvent) => void): void {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!dialogOpen()) current.current(event);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
}
