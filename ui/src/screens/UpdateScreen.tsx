// The screen "update": the installed patch against the published one, and the re-patch.
import type { PageOps } from "../app/page";
import { ExternalLink } from "../components/ExternalLink";
import { checkNow, startPatchUpdate, toggleNotes } from "../flows/update";
import { hasNotes, openableNotesUrl, statusLine } from "../flows/updateText";
import type { UpdateInfo } from "../shell/types";
import type { ScreenProps } from "./types";
import { useScreenHeading } from "../components/screenFocus";

export function UpdateScreen({ state, ops }: ScreenProps) {
  const heading = useScreenHeading();
  // The update status is null while no check has answered.
  const { settings, update: status } = state;
  const cleanIso = settings?.cleanIso ?? null;
  return (
    <section className="panel">
      <h2 ref={heading} tabIndex={-1}>
        Update to the latest patch
      </h2>
      {cleanIso === null ? (
        <>
          <p className="lede">
            No original copy on file yet. Run <strong>Install</strong> once and we'll remember where
            your clean game lives, so future updates only need the new patch.
          </p>
          <div className="actions">
            <button type="button" className="btn btn--primary" onClick={ops.startInstall}>
              Go to Install
            </button>
          </div>
        </>
      ) : (
        <>
          <dl className="summary">
            <dt className="summary__label">Clean copy on file</dt>
            <dd className="summary__value">{cleanIso}</dd>
            <dt className="summary__label">Installed version</dt>
            <dd className="summary__value">{settings?.patchVersion ?? "unknown"}</dd>
          </dl>
          <p className="lede">
            Updating re-patches from your original copy, so versions never stack on top of each
            other.
          </p>
          {status?.saveResetPending && (
            <div className="alert alert--warn">
              <strong>This patch resets your save data</strong>
              <p>
                Version {status.latestLabel} changed the save data, so updating reinstalls the
                Quorvale teams over your own. Note down anything you want to keep first — there's no
                undo. Your current save is backed up, but the teams in the game will be the Quorvale
                defaults.
              </p>
            </div>
          )}
          {status && hasNotes(status) && (
            <PatchNotes ops={ops} status={status} open={state.notesOpen} />
          )}
          {status && <StatusPart status={status} />}
          <div className="actions actions--sticky">
            <button type="button" className="btn" onClick={() => void checkNow(ops)}>
              Check for updates
            </button>
            <button
              type="button"
              className="btn btn--primary"
              onClick={() => void startPatchUpdate(ops)}
            >
              Update now
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function PatchNotes({
  ops,
  status,
  open: notesOpen,
}: {
  ops: PageOps;
  status: UpdateInfo;
  open: boolean;
}) {
  const url = openableNotesUrl(status.patchNotesUrl);
  return (
    <div className="rulespanel">
      <button
        type="button"
        className="rulespanel__toggle"
        aria-expanded={notesOpen}
        onClick={() => toggleNotes(ops)}
      >
        {notesOpen ? "▾" : "▸"} What's in {status.latestLabel}
      </button>
      {notesOpen && (
        <div className="rulespanel__body">
          {status.patchNotes.length > 0 && (
            <ul>
              {status.patchNotes.map((note, i) => (
                <li key={i}>{note}</li>
              ))}
            </ul>
          )}
          {url && (
            <p>
              <ExternalLink href={url}>Full patch changelog</ExternalLink>
            </p>
          )}
        </div>
      )}
    </div>
  );
}

function StatusPart({ status }: { status: UpdateInfo }) {
  const line = statusLine(status);
  if (line.kind === "available")
    return (
      <div className="patchcard">
        <div className="patchcard__title">{line.title}</div>
        <div className="patchcard__meta">{line.detail}</div>
      </div>
    );
  return (
    <dl className="summary">
      <dt className="summary__label">Status</dt>
      <dd className="summary__value summary__value--ok">{line.text}</dd>
    </dl>
  );
}
