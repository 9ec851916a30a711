import { useEffect, useLayoutEffect, useRef } from "react";
import { releases } from "../app/releases";
import { chatInvite, chatServiceName } from "../config";
import { ExternalLink } from "./ExternalLink";
import { keyOf } from "./keys";

/** What Tab can reach: links and enabled controls, in document order. */
const tabbable = (root: ParentNode) =>
  [...root.querySelectorAll<HTMLElement>("a[href], button:not(:disabled)")].filter(
    (el) => el.tabIndex >= 0,
  );

/** Where Tab (or Shift+Tab, `back`) goes in a ring of `n` controls from `at`; -1: from none. */
function nextInRing(at: number, n: number, back: boolean): number {
  if (back) return at <= 0 ? n - 1 : at - 1;
  return at === -1 || at === n - 1 ? 0 : at + 1;
}

/**
 * Every release of the launcher over whatever screen is open, the running one marked. Closed by
 * Escape, a click on the backdrop itself, the close cross and the "Close" button.
 *
 * A modal for the keyboard too: focus moves to the dialog when it opens, Tab and Shift+Tab go
 * round its controls (the cross first) without reaching the screen beneath, and focus goes back
 * to the control that opened it when it closes, whichever way. `App` makes the rest of the page
 * inert meanwhile, so nothing beneath can take focus or a click whatever the keys do.
 *
 * The dialog element holds the cross as well as the backdrop, so a screen reader finds the cross
 * inside the dialog; the cross is still drawn fixed near the window's top right corner.
 */
export function ChangelogOverlay({
  appVersion,
  onClose,
}: {
  appVersion: string | null;
  onClose: () => void;
}) {
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (keyOf(event) === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);

  // The opener is taken before anything is drawn, while it still holds focus and before the
  // page around the dialog turns inert. Focus goes back to it once the page is live again: after
  // the whole change that closes the dialog, so in a passive effect's clean-up.
  const opener = useRef<Element | null>(null);
  useLayoutEffect(() => {
    opener.current = document.activeElement;
    dialog.current?.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    const onTab = (event: KeyboardEvent) => {
      // Shift+Tab may come with no key name but the Tab key's code (see keyOf).
      if (keyOf(event) !== "Tab" || !dialog.current) return;
      const list = tabbable(dialog.current);
      const at = list.indexOf(document.activeElement as HTMLElement);
      event.preventDefault();
      list[nextInRing(at, list.length, event.shiftKey)].focus();
    };
    document.addEventListener("keydown", onTab);
    const back = opener;
    return () => {
      document.removeEventListener("keydown", onTab);
      const to = back.current;
      if (to instanceof HTMLElement && to.isConnected) to.focus({ preventScroll: true });
    };
  }, []);

  return (
    <div
      ref={dialog}
      className="overlay-dialog"
      tabIndex={-1}
      role="dialog"
      aria-modal="true"
      aria-label="What's changed"
    >
      <button
        type="button"
        className="overlay__close"
        aria-label="Close"
        title="Close"
        onClick={onClose}
      >
        ✕
      </button>
      <div
        className="overlay"
        onClick={(event) => {
          if (event.target === event.currentTarget) onClose();
        }}
      >
        <div className="overlay__panel panel">
          <div className="overlay__bar">
            <h2>What's changed</h2>
          </div>
          <p className="lede">Every release of the launcher, newest first.</p>
          <ol className="changelog">
            {releases.map((release) => (
              <li key={release.version} className="changelog__release">
                <h3 className="changelog__version">
                  {release.version}
                  {release.version === appVersion && (
                    <>
                      {" "}
                      <span className="pill pill--you">you're on this one</span>
                    </>
                  )}
                </h3>
                <ul className="changelog__notes">
                  {release.notes.map((note) => (
                    <li key={note}>{note}</li>
                  ))}
                </ul>
              </li>
            ))}
          </ol>
          <p className="fine">
            Releases before 0.7.4 predate this list. If you need an older one, ask on our{" "}
            <ExternalLink href={chatInvite}>{chatServiceName}</ExternalLink> server.
          </p>
          <div className="actions actions--center">
            <button type="button" className="btn" onClick={onClose}>
              Close
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
