// What stands in the lobby view's place before the player can play: the three gate cards and the
// connect form.
import type { ReactNode } from "react";
import { partnerName } from "../config";

function GateCard({
  title,
  lines,
  children,
}: {
  title: string;
  lines: string[];
  children: ReactNode;
}) {
  return (
    <div className="patchcard gatecard">
      <div className="patchcard__title">{title}</div>
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      <div className="actions">{children}</div>
    </div>
  );
}

interface PatchGateProps {
  onGoToUpdate: () => void;
  onBack: () => void;
}

/** The two ways out of a patch gate: the update screen, or the menu. */
function UpdateOrBack({ onGoToUpdate, onBack }: PatchGateProps) {
  return (
    <>
      <button type="button" className="btn btn--primary" onClick={onGoToUpdate}>
        Go to Update
      </button>
      <button type="button" className="btn btn--ghost" onClick={onBack}>
        Back to menu
      </button>
    </>
  );
}

export function SaveResetGate({ onGoToUpdate, onBack }: PatchGateProps) {
  return (
    <GateCard
      title="This patch needs your save data reset first"
      lines={[
        "The current patch changed the save data, so everyone has to reinstall the Quorvale teams before playing. Matches against players who have won't go well until you do.",
        "Note down any teams you want to remember — the reset replaces them.",
      ]}
    >
      <UpdateOrBack onGoToUpdate={onGoToUpdate} onBack={onBack} />
    </GateCard>
  );
}

export function PatchOutdatedGate({ onGoToUpdate, onBack }: PatchGateProps) {
  return (
    <GateCard
      title="Your game isn't on the current patch"
      lines={[
        "Everyone plays the same version of the mod, so a match against someone on a different patch won't hold together. Update your game and you're back in.",
      ]}
    >
      <UpdateOrBack onGoToUpdate={onGoToUpdate} onBack={onBack} />
    </GateCard>
  );
}

export function UpdateRequiredGate({
  yours,
  required,
  onUpdateLauncher,
  onTryAgain,
  onBack,
}: {
  yours: string | null;
  required: string;
  onUpdateLauncher: () => void;
  onTryAgain: () => void;
  onBack: () => void;
}) {
  return (
    <GateCard
      title="The lobby needs a newer launcher"
      lines={[
        `Everyone plays on the same version, so the lobby only admits the current release. You're on ${yours ?? "an older build"}; it wants ${required}.`,
        "Updating leaves your game, settings, and save data alone.",
      ]}
    >
      <button type="button" className="btn btn--primary" onClick={onUpdateLauncher}>
        Update to {required}
      </button>
      <button type="button" className="btn" onClick={onTryAgain}>
        Try connecting again
      </button>
      <button type="button" className="btn btn--ghost" onClick={onBack}>
        Back to menu
      </button>
    </GateCard>
  );
}

export function ConnectForm({
  address,
  onAddressChange,
  onConnect,
  onBack,
}: {
  address: string;
  onAddressChange: (text: string) => void;
  onConnect: () => void;
  onBack: () => void;
}) {
  return (
    <form
      className="connectform"
      onSubmit={(e) => {
        e.preventDefault();
        onConnect();
      }}
    >
      <label className="connectform__label" htmlFor="lobby-address">
        Lobby server
      </label>
      <input
        id="lobby-address"
        className="field"
        value={address}
        spellCheck={false}
        onChange={(e) => onAddressChange(e.target.value)}
      />
      <p className="fine">
        Hosted for the Quorvale by {partnerName} — you shouldn't need to change this. Everyone using
        the same address sees each other.
      </p>
      <div className="actions">
        <button type="submit" className="btn btn--primary">
          Connect
        </button>
        <button type="button" className="btn btn--ghost" onClick={onBack}>
          Back
        </button>
      </div>
    </form>
  );
}
