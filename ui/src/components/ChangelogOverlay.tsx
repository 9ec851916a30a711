import { useEffect } from "react";
import { releases } from "../app/releases";
import { chatInvite, chatServiceName } from "../config";
import { ExternalLink } from "./ExternalLink";

/**
 * Every release of the launcher over whatever screen is open, the running one marked. Closed by
 * Escape, a click on the backdrop itself, the close cross and the "Close" button.
 */
export function ChangelogOverlay({
  appVersion,
  onClose,
}: {
  appVersion: string | null;
  onClose: () => void;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onClose]);

  return (
    <>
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
        role="dialog"
        aria-modal="true"
        aria-label="What's changed"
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
    </>
  );
}
