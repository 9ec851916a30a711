import wordmark from "../assets/qv-wordmark.png";

/** The brand on the left and, on every screen but the menu, the way back to it. */
export function Header({
  showMenuButton,
  busy,
  onMenu,
  inert = false,
}: {
  showMenuButton: boolean;
  busy: boolean;
  onMenu: () => void;
  /** Out of reach while a modal dialog is open. */
  inert?: boolean;
}) {
  return (
    <header className="app__header" inert={inert}>
      <div className="brand">
        <span className="brand__mark">
          <img src={wordmark} alt="Quorvale" width={120} />
        </span>
        <h1 className="brand__name">Quorvale Launcher</h1>
      </div>
      {showMenuButton && (
        <button type="button" className="btn btn--ghost" disabled={busy} onClick={onMenu}>
          ← Menu
        </button>
      )}
    </header>
  );
}
