/** The version button, which opens the changelog. */
export function Footer({
  appVersion,
  onOpenChangelog,
}: {
  appVersion: string | null;
  onOpenChangelog: () => void;
}) {
  return (
    <footer className="app__footer">
      <button type="button" className="versionmark" onClick={onOpenChangelog}>
        v{appVersion ?? "—"}
      </button>
      <br />
    </footer>
  );
}
