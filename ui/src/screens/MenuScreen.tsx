// The start screen: introduction, the status list of the player's setup with its small repairs,
// the entries that open every other screen, and the launch button once the setup is complete.
import { useRef } from "react";
import { latchView, launchReady } from "../app/launch";
import type { Screen } from "../app/state";
import { canSaveName, statusRows, type StatusRow } from "../app/statusRows";
import { ExternalLink } from "../components/ExternalLink";
import { LaunchButton } from "../components/LaunchButton";
import { useMenuEntryFocus, useScreenHeading } from "../components/screenFocus";
import {
  chatInvite,
  chatServiceName,
  partnerChatInvite,
  partnerName,
  partnerWebsite,
  website,
  websiteDomain,
} from "../config";
import { LauncherOffer } from "./LauncherOffer";
import type { ScreenProps } from "./types";

interface Entry {
  icon: string;
  title: string;
  description: string;
  open: (props: ScreenProps) => void;
  /** The entry opens no screen (Exit), so focus has nothing to come back from. */
  opensNoScreen?: true;
}

const opener =
  (screen: Screen) =>
  ({ ops }: ScreenProps) =>
    ops.openScreen(screen);

const entries: Entry[] = [
  {
    icon: "💿",
    title: "Install",
    description:
      "Take the field from nothing. Sets up the mod, the emulator and the save data in one sitting.",
    open: ({ ops }) => ops.startInstall(),
  },
  {
    icon: "⬆️",
    title: "Update",
    description:
      "Word from the capital. Fetches the latest PvP Patch and brings your game up to date.",
    open: opener("update"),
  },
  {
    icon: "↩️",
    title: "Reset",
    description:
      "Disband your company. Save data returns to default and every team you have raised is lost.",
    open: opener("reset"),
  },
  {
    icon: "📜",
    title: "The Vizur Papers",
    description:
      "What the Quorvale knows. Rules, mechanics, and the things the game never tells you.",
    open: opener("report"),
  },
  {
    icon: "⚔️",
    title: "Academy",
    description:
      "Enlist as a squire, graduate as a knight. Learn the Tactics PvP essentials for both beginner and veteran players.",
    open: opener("academy"),
  },
  {
    icon: "📈",
    title: "Lobby Activity",
    description:
      "How busy the Quorvale is, when it's busiest, and how well the lobby is holding up. Counts only — nobody is named.",
    open: ({ ops }) => {
      ops.openScreen("activity");
      void ops.loadStats();
    },
  },
  {
    icon: "🚪",
    title: "Exit",
    description: "Leave the war room. Closes the launcher and changes nothing.",
    open: ({ ops }) => ops.quit(),
    opensNoScreen: true,
  },
];

const lobbyEntry: Entry = {
  icon: "🌐",
  title: "Lobby",
  description:
    "See who else has answered the call, and challenge them. You'll be told whether you host or join.",
  open: opener("lobby"),
};

function MenuEntry({ entry, wide, props }: { entry: Entry; wide?: boolean; props: ScreenProps }) {
  const button = useRef<HTMLButtonElement>(null);
  const opened = useMenuEntryFocus(entry.title, button);
  return (
    <button
      type="button"
      ref={button}
      className={wide ? "menuitem menuitem--wide" : "menuitem"}
      onClick={() => {
        if (!entry.opensNoScreen) opened();
        entry.open(props);
      }}
    >
      <span className="menuitem__icon" aria-hidden="true">
        {entry.icon}
      </span>
      <span className="menuitem__body">
        <strong>{entry.title}</strong>
        <span>{entry.description}</span>
      </span>
    </button>
  );
}

export function MenuScreen(props: ScreenProps) {
  const { state, ops } = props;
  const latch = latchView(state.gameRunning, state.launching);
  const heading = useScreenHeading();
  return (
    <section className="panel">
      <LauncherOffer {...props} />
      <h2 ref={heading} tabIndex={-1}>
        Welcome to the war table
      </h2>
      <p className="lede">
        This readies your copy of <em>Final Fantasy Tactics: The War of the Lions</em> (PSP) for the
        Quorvale mod, and keeps it current for battles against other players. You need your own copy
        of the game and a connection to the outside world. Word from{" "}
        <ExternalLink href={website}>{websiteDomain}</ExternalLink> or our{" "}
        <ExternalLink href={chatInvite}>{chatServiceName}</ExternalLink>, should you want it.
      </p>
      <p className="credit">
        A special thank you to <strong>{partnerName}</strong> for hosting the netplay lobby. Visit
        their <ExternalLink href={partnerChatInvite}>{chatServiceName}</ExternalLink> or{" "}
        <ExternalLink href={partnerWebsite}>website</ExternalLink> for more info on other PSP Ad Hoc
        games.
      </p>
      <ul className="statuses">
        {statusRows(state.ppsspp, state.settings, state.renaming).map((row, i) => (
          <StatusLine key={`${row.kind}-${i}`} row={row} {...props} />
        ))}
      </ul>
      <nav className="menu" aria-label="Menu">
        {entries.map((entry) => (
          <MenuEntry key={entry.title} entry={entry} props={props} />
        ))}
      </nav>
      <MenuEntry entry={lobbyEntry} wide props={props} />
      {launchReady(state.ppsspp, state.settings) && (
        <div className="actions actions--center actions--sticky">
          <LaunchButton latch={latch} large onLaunch={() => void ops.launchGame()} />
        </div>
      )}
    </section>
  );
}

function LinkButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <button type="button" className="linkbtn" onClick={onClick}>
      {label}
    </button>
  );
}

function StatusLine({ row, state, ops }: { row: StatusRow } & ScreenProps) {
  switch (row.kind) {
    case "note":
      return <li className="statuses__note">{row.text}</li>;
    case "rename":
      return <RenameRow state={state} ops={ops} />;
    case "emulator":
      return (
        <li className={row.done ? "ok" : "todo"}>
          <span>
            {row.text} <LinkButton label={row.locate} onClick={() => void ops.locatePpsspp()} />
            {row.autoLocate && (
              <>
                {" · "}
                <LinkButton
                  label="find it automatically"
                  onClick={() => void ops.autoLocatePpsspp()}
                />
              </>
            )}
          </span>
        </li>
      );
    case "online":
      return (
        <li className={row.done ? "ok" : "todo"}>
          <span>
            {row.text}
            {row.nickname !== null && (
              <>
                {" · "}
                <strong>{row.nickname}</strong>{" "}
                <LinkButton label="change" onClick={() => ops.startRenaming(row.nickname ?? "")} />
              </>
            )}
          </span>
        </li>
      );
    case "savedata":
    case "patched":
      return (
        <li className={row.done ? "ok" : "todo"}>
          <span>{row.text}</span>
        </li>
      );
  }
}

function RenameRow({ state, ops }: ScreenProps) {
  return (
    <li className="statuses__rename">
      <input
        className="field"
        type="text"
        autoFocus
        maxLength={32}
        placeholder="Your online display name"
        aria-label="Your online display name"
        value={state.nameField}
        onChange={(event) => ops.setNameField(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && state.nameField.trim() !== "") void ops.saveName();
          else if (event.key === "Escape") ops.cancelRenaming();
        }}
      />
      <button
        type="button"
        className="btn btn--primary btn--sm"
        disabled={!canSaveName(state.nameField, state.ppsspp)}
        onClick={() => void ops.saveName()}
      >
        Save
      </button>
      <button type="button" className="btn btn--ghost btn--sm" onClick={ops.cancelRenaming}>
        Cancel
      </button>
    </li>
  );
}
