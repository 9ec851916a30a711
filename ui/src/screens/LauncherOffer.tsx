import type { ScreenProps } from "./types";

/** A newer launcher, offered at the top of the menu while the player has not said "Not now". */
export function LauncherOffer({ state, ops }: ScreenProps) {
  const offer = state.offer;
  if (offer === null) return null;
  return (
    <div className="alert alert--warn">
      <p>
        <strong>Version {offer.version} is available</strong>
      </p>
      <p>
        Updating should not change your game, settings, or save data. The launcher closes and
        reopens by itself — there's nothing to click.
      </p>
      <div className="actions">
        <button
          type="button"
          className="btn btn--primary"
          onClick={() => void ops.updateLauncher()}
        >
          Update now
        </button>
        <button type="button" className="btn btn--ghost" onClick={ops.dismissOffer}>
          Not now
        </button>
      </div>
    </div>
  );
}
