// The screen "update": the installed patch against the published one, and the re-patch.
import type { UpdateInfo } from "../../shell/flowTypes";
import type { LauncherState } from "../../shell/types";
import { openUrl } from "../../shell/plugins";
import { useStore } from "../store";
import type { UpdateFlow } from "./updateFlow";
import { hasNotes, openableNotesUrl, statusLine } from "./updateText";

export interface UpdateScreenProps {
  flow: UpdateFlow;
  settings: LauncherState | null;
  /** The last update status, or null while no check has answered. */
  status: UpdateInfo | null;
  onGoToInstall(): void;
}

export function UpdateScreen({ flow, settings, status, onGoToInstall }: UpdateScreenProps) {
  const cleanIso = settings?.cleanIso ?? null;
  return (
    <section className="panel">
      <h2>Update to the latest patch</h2>
      {cleanIso === null ? (
        <>
          <p className="lede">
            No original copy on file yet. Run <strong>Install</strong> once and we'll remember
            where your clean game lives, so future updates only need the new patch.
          </p>
          <div className="actions">
            <button type="button" className="btn btn--primary" onClick={onGoToInstall}>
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
                Quorvale teams over your own. Note down anything you want to keep first — there's
                no undo. Your current save is backed up, but the teams in the game will be the
                Quorvale defaults.
              </p>
            </div>
          )}
          {status && hasNotes(status) && <PatchNotes flow={flow} status={status} />}
          {status && <StatusPart status={status} />}
          <div className="actions">
            <button type="button" className="btn" onClick={() => void flow.checkNow()}>
              Check for updates
            </button>
            <button
              type="button"
              className="btn btn--primary"
              onClick={() => void flow.startPatchUpdate()}
            >
              Update now
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function PatchNotes({ flow, status }: { flow: UpdateFlow; status: UpdateInfo }) {
  const { notesOpen } = useStore(flow.store);
  const url = openableNotesUrl(status.patchNotesUrl);
  return (
    <div className="rulespanel">
      <button
        type="button"
        className="rulespanel__toggle"
        aria-expanded={notesOpen}
        onClick={() => flow.toggleNotes()}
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
              <a
                href={url}
                onClick={(e) => {
                  e.preventDefault();
                  openUrl(url).catch(() => {});
                }}
              >
                Full patch changelog
              </a>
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
