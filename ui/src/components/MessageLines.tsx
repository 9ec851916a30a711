// The error line and the notice line. Texts from outside are rendered as text, never as markup;
// their line breaks are kept by the style sheet. Each line's live region stays in the document
// while the line is away, so a screen reader speaks the line when it appears.
import { LiveRegion } from "./LiveRegion";

export function MessageLines({ error, notice }: { error: string | null; notice: string | null }) {
  return (
    <>
      <LiveRegion role="alert">
        {error !== null && (
          <div className="alert">
            <p>
              <strong>That didn't work.</strong>
            </p>
            <p>{error}</p>
            <p className="alert__quote">“Blame yourself, or God.”</p>
          </div>
        )}
      </LiveRegion>
      <LiveRegion role="status">
        {error === null && notice !== null && (
          <div className="alert alert--ok">
            <p>{notice}</p>
          </div>
        )}
      </LiveRegion>
    </>
  );
}
