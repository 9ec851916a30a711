// The launcher's release history, newest first, as the changelog shows it. Shown in this order;
// nothing sorts it.

export interface Release {
  version: string;
  notes: string[];
}

export const releases: readonly Release[] = [
  {
    version: "0.13.1",
    notes: [
      "Returning to the launcher window reloads your setup once instead of twice.",
      "The launch button no longer stays on “Starting FFT…” when PPSSPP fails to open.",
    ],
  },
  {
    version: "0.13.0",
    notes: [
      "New Lobby Activity screen: players online, busiest hours and how reliably matches start. Counts only — nobody is named.",
      "The lobby remembers whether you want its music, separately from the Vizur Papers.",
    ],
  },
  {
    version: "0.12.0",
    notes: [
      "The Academy: five short courses from your first squad to tournament play.",
      "Choose your formats in the lobby, and see the rules of each before you challenge.",
      "An optional chat filter hides rough language in match chat.",
      "Limit repeat challenges so the same player can't ask you again and again.",
    ],
  },
  {
    version: "0.11.0",
    notes: [
      "Map vote: both players pick from the format's maps before the match starts.",
      "Standby and match cards tell you who hosts, who joins and what to do in the game.",
      "Chat with your opponent while you wait, and end the chat when you're done.",
      "Sound cues for challenges, accepted matches and chat, with a switch to turn them off.",
      "A desktop notification and a flashing taskbar button when someone challenges you.",
      "The lobby shows whether your opponent's game is already open.",
      "The launcher checks for a new patch every half hour while it's open.",
      "Many small wording fixes across the setup screens.",
    ],
  },
  {
    version: "0.10.0",
    notes: [
      "The Lobby: see who else is online and challenge them from the launcher.",
      "Your display name is shown in the lobby and can be changed from the main screen.",
      "The lobby asks you to update first when your patch or launcher is out of date.",
    ],
  },
  {
    version: "0.9.10",
    notes: [
      "Fixed patching on machines whose Documents folder lives in OneDrive.",
      "The patched game's file name no longer clashes with an older copy; a number is added instead.",
    ],
  },
  {
    version: "0.9.9",
    notes: [
      "The Vizur Papers: rules, mechanics and the things the game never tells you, searchable.",
      "Background music for the Vizur Papers, with a switch to turn it off.",
      "Patch notes are shown on the update screen before you update.",
      "Updates that reset save data now ask first, and let you pause until you've noted your teams.",
      "Save data is backed up every time it's replaced.",
      "Restore any earlier save from the Reset screen.",
      "Clearer messages when PPSSPP hasn't been run yet.",
    ],
  },
  {
    version: "0.9.8",
    notes: [
      "Point the launcher at PPSSPP yourself when it's installed somewhere unusual.",
      "Go back to finding PPSSPP automatically with one click.",
      "The main screen lists what's set up and what still needs doing.",
      "PPSSPP's settings are checked on every start, and drift is reported.",
    ],
  },
  {
    version: "0.9.7",
    notes: ["Fixed a crash when the release server sent an empty answer."],
  },
  {
    version: "0.9.6",
    notes: [
      "The launcher updates itself: when a new version is out, the main screen offers it.",
      "Updating the launcher keeps your game, settings and save data.",
      "Downloads are checked against their published checksums before use.",
      "“Not now” hides an update offer until the launcher is restarted.",
    ],
  },
  {
    version: "0.9.5",
    notes: [
      "One Install screen now takes you from nothing to a playable setup.",
      "The launcher looks for your copy of the game in Documents, Downloads, Desktop, Games and Videos.",
      "Only files of exactly the right size are opened during the search.",
      "Modified copies are recognised and refused, so patches never stack.",
      "PPSSPP can be downloaded and installed from the Install screen.",
      "Online settings are applied to PPSSPP in one step.",
      "Your original game file is never changed; the patch goes onto a copy.",
    ],
  },
  {
    version: "0.9.3",
    notes: [
      "Fixed the save data check when PPSSPP keeps its data in a custom folder.",
      "The window remembers nothing it shouldn't: no browser storage is used.",
    ],
  },
  {
    version: "0.9.2",
    notes: ["Fixed patch downloads that stopped at a corporate proxy."],
  },
  {
    version: "0.9.1",
    notes: [
      "Updates re-patch from your original copy, so versions never stack.",
      "The patched game's checksum is verified after patching.",
      "A patched game that fails its safety check is discarded.",
      "Choose a .ppf file yourself when you want a patch other than the latest.",
      "PPF 1.0 and 2.0 patches are supported alongside PPF 3.0.",
    ],
  },
  {
    version: "0.8.1",
    notes: [
      "Fixed save data installing into the wrong folder on a fresh PPSSPP.",
      "Faster image checks on slow disks.",
    ],
  },
  {
    version: "0.8.0",
    notes: [
      "First public release of the launcher.",
      "Verifies that your copy of the game is the clean USA release.",
      "Downloads the Quorvale - PvP Patch from Quorvale's release server.",
      "Applies the patch to a copy of your game.",
      "Installs the Quorvale save data.",
      "Applies the netplay settings to PPSSPP.",
      "Launches the patched game straight from the launcher.",
    ],
  },
  {
    version: "0.7.5",
    notes: [
      "Testers' build: fixed the installer on machines without a Downloads folder.",
      "Testers' build: clearer messages when the release server can't be reached.",
    ],
  },
  {
    version: "0.7.4",
    notes: ["Testers' build: the first version handed to testers outside the team."],
  },
];
