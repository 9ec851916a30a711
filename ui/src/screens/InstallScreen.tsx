// The install screen: its three steps, drawn from the install flow's part of the page state.
import { chatServiceName } from "../config";
import {
  applyOnlineSettings,
  chooseImage,
  fetchLatestPatch,
  getPpsspp,
  installSaveDataFromFolder,
  pickImage,
  pickPatchFile,
  runPatch,
  searchImages,
} from "../flows/install";
import {
  candidatesLede,
  chosenImageCheck,
  patchMeta,
  patchedCheck,
  statusPill,
} from "../flows/installText";
import type { ScreenProps } from "./types";
import { useScreenHeading } from "../components/screenFocus";

export function InstallScreen(props: ScreenProps) {
  switch (props.state.installStep) {
    case "game":
      return <GameStep {...props} />;
    case "patch":
      return props.state.chosenImage ? <PatchStep {...props} /> : null;
    case "emulator":
      return <EmulatorStep {...props} />;
  }
}

function GameStep({ state, ops }: ScreenProps) {
  const heading = useScreenHeading();
  const search = () => void searchImages(ops);
  const pick = () => void pickImage(ops);
  return (
    <section className="panel">
      <h2 ref={heading} tabIndex={-1}>
        Find your copy of the game
      </h2>
      {state.listSource === null ? (
        <>
          <p className="lede">
            You need an unmodified USA copy of the game. How would you like to find it?
          </p>
          <div className="menu">
            <button type="button" className="menuitem" onClick={search}>
              <span className="menuitem__icon" aria-hidden="true">
                🔎
              </span>
              <span className="menuitem__body">
                <strong>Look for it automatically</strong>
                <span>
                  Checks Documents, Downloads, Desktop, Games and Videos for <code>.iso</code>{" "}
                  files. Only files that are exactly the right size are opened at all — nothing else
                  is read, and nothing leaves your PC.
                </span>
              </span>
            </button>
            <button type="button" className="menuitem" onClick={pick}>
              <span className="menuitem__icon" aria-hidden="true">
                📂
              </span>
              <span className="menuitem__body">
                <strong>I'll pick the file myself</strong>
                <span>Choose your ISO directly. Nothing else on your PC is looked at.</span>
              </span>
            </button>
          </div>
          <div className="actions">
            <button type="button" className="btn btn--ghost" onClick={ops.backToMenu}>
              Back
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="lede">{candidatesLede(state.candidates, state.listSource)}</p>
          <ul className="candidates">
            {state.candidates.map((c) => {
              const pill = statusPill(c.status);
              return (
                <li key={c.path} className={`candidate candidate--${c.status}`}>
                  <div className="candidate__main">
                    <div className="candidate__name">
                      {c.fileName} <span className={`pill pill--${pill.variant}`}>{pill.text}</span>
                    </div>
                    <div className="candidate__folder">{c.folder}</div>
                    <div className="candidate__message">{c.message}</div>
                  </div>
                  {c.status === "clean" && (
                    <button
                      type="button"
                      className="btn btn--primary btn--sm"
                      onClick={() => chooseImage(ops, c)}
                    >
                      Use this
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
          <div className="actions">
            <button type="button" className="btn" onClick={pick}>
              Choose a file myself…
            </button>
            <button type="button" className="btn" onClick={search}>
              Search again
            </button>
            <button type="button" className="btn btn--ghost" onClick={ops.startInstall}>
              Back
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function PatchStep({ state, ops }: ScreenProps) {
  const heading = useScreenHeading();
  const chosen = state.chosenImage!;
  const pickPatch = () => void pickPatchFile(ops);
  return (
    <section className="panel">
      <h2 ref={heading} tabIndex={-1}>
        Apply the Quorvale patch
      </h2>
      <dl className="summary">
        <dt className="summary__label">Your game</dt>
        <dd className="summary__value">{chosen.fileName}</dd>
        <dt className="summary__label">Checked</dt>
        <dd className="summary__value summary__value--ok">{chosenImageCheck(chosen)}</dd>
      </dl>
      {state.patchSummary ? (
        <div className="patchcard">
          <div className="patchcard__title">{state.patchSummary.description}</div>
          <div className="patchcard__meta">
            {patchMeta(state.patchSummary, state.downloadedPackage)}
          </div>
          <div className="actions">
            <button type="button" className="btn btn--sm" onClick={pickPatch}>
              Choose a different patch
            </button>
          </div>
        </div>
      ) : (
        <div className="empty">
          <p className="lede">We'll fetch the current patch straight from Quorvale.</p>
          <p className="fine">
            The download is checked against the Quorvale's official checksum before it's used.
          </p>
          <button
            type="button"
            className="btn btn--primary"
            onClick={() => void fetchLatestPatch(ops)}
          >
            Get the latest patch
          </button>
          <div className="actions actions--center">
            <button type="button" className="btn btn--sm btn--ghost" onClick={pickPatch}>
              Or choose a .ppf file myself…
            </button>
          </div>
        </div>
      )}
      <div className="actions">
        <button
          type="button"
          className="btn btn--primary btn--lg"
          disabled={state.patchSummary === null}
          onClick={() => void runPatch(ops)}
        >
          Patch my game
        </button>
        <button
          type="button"
          className="btn btn--ghost"
          onClick={() => ops.update({ installStep: "game" })}
        >
          Back
        </button>
      </div>
    </section>
  );
}

function EmulatorStep({ state, ops }: ScreenProps) {
  const heading = useScreenHeading();
  const { ppsspp: emulator, nameField, patchResult: result } = state;
  return (
    <section className="panel">
      <h2 ref={heading} tabIndex={-1}>
        Set up PPSSPP for online play
      </h2>
      {result && (
        <dl className="summary">
          <dt className="summary__label">Patched game</dt>
          <dd className="summary__value">{result.outputPath}</dd>
          <dt className="summary__label">Checked</dt>
          <dd className="summary__value summary__value--ok">{patchedCheck(result)}</dd>
        </dl>
      )}
      {emulator && !emulator.installed && (
        <div className="empty">
          <p className="lede">We can't find PPSSPP — we'll fetch it from the official site.</p>
          <p className="fine">
            The installer will open; accept its defaults. Then start PPSSPP once and close it, so it
            creates the settings file we configure.
          </p>
          <p className="fine">
            Already have PPSSPP somewhere we didn't look?{" "}
            <button type="button" className="linkbtn" onClick={() => void ops.locatePpsspp()}>
              Point the launcher at it
            </button>{" "}
            rather than installing a second copy.
          </p>
          <button type="button" className="btn btn--primary" onClick={() => void getPpsspp(ops)}>
            Get PPSSPP
          </button>
        </div>
      )}
      {emulator && emulator.installed && !emulator.configured && (
        <div className="empty">
          <p className="lede">PPSSPP is installed but its settings file hasn't been found.</p>
          <p className="fine">
            Usually this just means PPSSPP hasn't been run yet — start it once, close it, then press{" "}
            <span className="nobreak">Re-check</span>. We looked here:
          </p>
          <code className="path">{emulator.iniPath}</code>
          <p className="fine">
            If your PPSSPP settings live somewhere else, that's the mismatch — send us that path.
          </p>
          <button type="button" className="btn" onClick={() => void ops.refreshState()}>
            Re-check
          </button>
        </div>
      )}
      {emulator && emulator.installed && emulator.configured && (
        <>
          <p className="subhead">
            <label htmlFor="install-display-name">Your online display name</label>
          </p>
          <input
            id="install-display-name"
            className="field"
            type="text"
            maxLength={32}
            size={32}
            value={nameField}
            placeholder={`Your name on the Quorvale ${chatServiceName}`}
            onChange={(e) => ops.setNameField(e.target.value)}
          />
          <p className="fine">Please avoid derogatory or discriminatory names.</p>
          <div className="actions">
            <button
              type="button"
              className="btn btn--primary"
              disabled={nameField.trim() === ""}
              onClick={() => void applyOnlineSettings(ops)}
            >
              Apply online settings
            </button>
            <button
              type="button"
              className="btn"
              onClick={() => void installSaveDataFromFolder(ops)}
            >
              Install Quorvale save data…
            </button>
          </div>
        </>
      )}
      <div className="actions">
        <button type="button" className="btn btn--primary btn--lg" onClick={ops.backToMenu}>
          Finish
        </button>
      </div>
    </section>
  );
}
