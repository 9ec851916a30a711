// The error line and the notice line. Texts from outside are rendered as text, never as markup;
// their line breaks are kept by the style sheet.

export function MessageLines({ error, notice }: { error: string | null; notice: string | null }) {
  if (error !== null)
    return (
      <div className="alert" role="alert">
        <p>
          <strong>That didn't work.</strong>
        </p>
        <p>{error}</p>
        <p className="alert__quote">“Blame yourself, or God.”</p>
      </div>
    );
  if (notice !== null)
    return (
      <div className="alert alert--ok" role="status">
        <p>{notice}</p>
      </div>
    );
  return null;
}
