/** The version button, which opens the changelog. */
export function Footer({
  appVersion,
  onOpenChangelog,
  inert = false,
}: {
  appVersion: string | null;
  onOpenChangelog: () => void;
  /** Out of reach while a modal dialog is open. */
  inert?: boolean;
}) {
  return (
    <footer className="app__footer" inert={inert}>
      <button type="button" className="versionmark" onClick={onOpenChangelog}>
        v{appVersion ?? "—"}
      </button>
      <br />
    </footer>
  );
}
