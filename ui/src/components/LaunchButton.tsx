import { launchLabel, type LatchView } from "../app/launch";
import { StickyText } from "./StickyText";

/**
 * The launch button of the menu and of the lobby view: disabled while the latch is blocked,
 * labelled by its state.
 */
export function LaunchButton({
  latch,
  onLaunch,
  large = false,
}: {
  latch: LatchView;
  onLaunch: () => void;
  large?: boolean;
}) {
  const { label, tooltip } = launchLabel(latch);
  return (
    <button
      type="button"
      className={large ? "btn btn--primary btn--lg" : "btn"}
      disabled={latch.blocked}
      title={tooltip ?? undefined}
      onClick={onLaunch}
    >
      <StickyText text={label} />
    </button>
  );
}
