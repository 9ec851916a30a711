import { useEffect, useState } from "react";
import { createLaunchLatch, latchView, launchLabel, type LatchView } from "../app/launch";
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

/**
 * A launch latch that lives as long as the component using it (the lobby view's), fed with that
 * component's own running value.
 */
export function useLaunchLatch(running: boolean) {
  const [launching, setLaunching] = useState(false);
  const [latch] = useState(() => createLaunchLatch(setLaunching));
  useEffect(() => latch.setRunning(running), [latch, running]);
  useEffect(() => () => latch.dispose(), [latch]);
  return {
    view: latchView(running, launching),
    markLaunched: latch.markLaunched,
    clearLaunch: latch.clearLaunch,
  };
}
