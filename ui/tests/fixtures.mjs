// Records the unit and browser tests hand the fake native side.

export const exe = "C:\\Program Files\\PPSSPP\\PPSSPPWindows64.exe";
export const memstick = "C:\\Users\\Ramza\\Documents\\PPSSPP";
export const patchedIso = "C:\\Users\\Ramza\\Documents\\Quorvale\\FFT WotL - Quorvale.iso";

/** An emulator that is nowhere to be found: what the fake native side reports by default. */
export const lostPpsspp = {
  installed: false,
  executable: null,
  memstick: "",
  iniPath: "",
  configured: false,
  savedataPath: "",
  nickname: null,
  settingsDrift: [],
  savedataInstalled: false,
  memstickConfirmed: false,
  executableChosen: false,
};

/** An emulator set up completely for online play. */
export const readyPpsspp = {
  installed: true,
  executable: exe,
  memstick,
  iniPath: `${memstick}\\PSP\\SYSTEM\\ppsspp.ini`,
  configured: true,
  savedataPath: `${memstick}\\PSP\\SAVEDATA`,
  nickname: "Ramza",
  settingsDrift: [],
  savedataInstalled: true,
  memstickConfirmed: true,
  executableChosen: false,
};

/** A record of a patched game. */
export const patchedState = { patchedIso, patchVersion: "1.4 Beta", nickname: "Ramza" };

export function updateInfo(change = {}) {
  return {
    latestVersion: "1.4",
    latestLabel: "1.4 Beta",
    installedVersion: "1.4 Beta",
    updateAvailable: false,
    patchedIsoMd5: "0123456789abcdef0123456789abcdef",
    installerAvailable: true,
    launcherUpdateAvailable: false,
    launcherLatestVersion: "0.13.1",
    launcherCurrentVersion: "0.13.1",
    saveResetPending: false,
    saveResetRequired: false,
    patchNotes: [],
    patchNotesUrl: null,
    ...change,
  };
}

/** A fixed moment for the page clock. */
export const startTime = Date.parse("2025-03-01T10:00:00Z");

/** A lobby roster entry with everything in place; change what the case needs. */
export const rosterPlayer = (id, nickname, change = {}) => ({
  id,
  nickname,
  status: "idle",
  gameRunning: true,
  idle: false,
  inSession: false,
  format: "standard",
  formatLabel: "Standard",
  ...change,
});

/** The three maps a lobby map vote offers. */
export const mapChoices = [
  { name: "Gollund", size: "Medium" },
  { name: "Orbonne Monastery", size: "Small" },
  { name: "Zeirchele Falls", size: "Medium" },
];

/** A lobby map vote against Agrias, round one, the opponent not yet decided. */
export const mapChoiceMessage = (change = {}) => ({
  type: "mapChoice",
  opponent: "Agrias",
  round: 1,
  choices: mapChoices,
  seconds: 20,
  opponentPicked: false,
  ...change,
});

/** An emulator status: the lost emulator with `change` applied. */
export const ppssppStatus = (change = {}) => ({ ...lostPpsspp, ...change });
