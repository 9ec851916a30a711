// The menu's offer of a newer launcher.

export interface LauncherOfferProps {
  /** The offered launcher version. */
  version: string;
  onUpdate(): void;
  onDismiss(): void;
}

export function LauncherOffer({ version, onUpdate, onDismiss }: LauncherOfferProps) {
  return (
    <div className="alert alert--warn">
      <strong>Version {version} is available</strong>
      <p>
        Updating should not change your game, settings, or save data. The launcher closes and
        reopens by itself — there's nothing to click.
      </p>
      <div className="actions">
        <button type="button" className="btn btn--primary" onClick={onUpdate}>
          Update now
        </button>
        <button type="button" className="btn btn--ghost" onClick={onDismiss}>
          Not now
        </button>
      </div>
    </div>
  );
}
