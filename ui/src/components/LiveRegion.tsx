import type { ReactNode } from "react";

/**
 * A live region: in the document from the first draw, empty while there is nothing to say, so
 * that a screen reader speaks what is put into it. A region drawn together with its text is
 * often not spoken at all. "alert" interrupts the player; "status" waits for a pause. The
 * region draws no box of its own (style sheet: `liveregion`): what it holds lays out as before.
 */
export function LiveRegion({ role, children }: { role: "alert" | "status"; children: ReactNode }) {
  return (
    <div className="liveregion" role={role}>
      {children}
    </div>
  );
}
