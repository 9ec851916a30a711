import { useEffect, useState } from "react";
import { busyLines, rotateFlavor, shuffled } from "../app/busyFlavor";

/** The spinner, the busy text and a line of flavour text. */
export function BusyBlock({ text }: { text: string }) {
  return (
    <div className="scanning" aria-live="polite">
      <span className="spinner" aria-hidden="true" />
      <div className="scanning__text">
        <div>{text}</div>
        <BusyFlavor />
      </div>
    </div>
  );
}

/**
 * Shuffles the lines anew each time it appears; shows nothing at first, then one line after
 * another. A new busy text while it stays does not restart it.
 */
export function BusyFlavor() {
  const [lines] = useState(() => shuffled(busyLines));
  const [index, setIndex] = useState<number | null>(null);

  useEffect(() => rotateFlavor(lines.length, setIndex), [lines]);

  return <div className="flavor">{index === null ? "" : lines[index]}</div>;
}
