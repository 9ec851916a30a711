/**
 * A polite live region drawn for nobody (style sheet: `visually-hidden`): a screen reader speaks
 * its lines, whole, whenever they change, once the player's current speech has ended. It is in
 * the document from the first draw, so the first lines put into it are spoken too.
 */
export function Announcer({ lines }: { lines: readonly string[] }) {
  return (
    <div className="visually-hidden" aria-live="polite" aria-atomic="true">
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
    </div>
  );
}
