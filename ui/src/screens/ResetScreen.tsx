// The screen "reset": earlier saves to put back, and the reset to Quorvale's defaults.
import { backupTime, resetToDefaults, restoreBackup } from "../flows/saveData";
import type { ScreenProps } from "./types";
import { useScreenHeading } from "../components/screenFocus";

export function ResetScreen({ state, ops }: ScreenProps) {
  const heading = useScreenHeading();
  const backups = state.backups; // newest first, as the native side lists them
  return (
    <section className="panel">
      <h2 ref={heading} tabIndex={-1}>
        Save data
      </h2>
      {backups.length > 0 && (
        <>
          <h3 className="subhead">Restore a previous save</h3>
          <p className="lede">
            Every time save data is replaced, the old one is kept here first. Nothing is lost
            without a copy.
          </p>
          <ul className="candidates">
            {backups.map((b) => (
              <li key={b.path} className="candidate">
                <div className="candidate__main">
                  <div className="candidate__name">{backupTime(b)}</div>
                  <div className="candidate__folder">{b.path}</div>
                </div>
                <button
                  type="button"
                  className="btn btn--sm"
                  onClick={() => void restoreBackup(ops, b)}
                >
                  Restore
                </button>
              </li>
            ))}
          </ul>
          <hr className="rule" />
        </>
      )}
      <h3 className="subhead">Reset to Quorvale defaults</h3>
      <div className="alert alert--warn">
        <strong>This deletes your existing teams.</strong>
        <p>
          A reset restores the Quorvale save data back to default, removing all existing saves. This
          cannot be undone.
        </p>
      </div>
      <div className="actions">
        <button type="button" className="btn btn--danger" onClick={() => void resetToDefaults(ops)}>
          Yes, reset my save data
        </button>
        <button type="button" className="btn btn--ghost" onClick={ops.backToMenu}>
          No, take me back
        </button>
      </div>
    </section>
  );
}
