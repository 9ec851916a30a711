// Records that cross the bridge, as the native side writes them.

export interface LauncherState {
  cleanIso: string | null;
  patchedIso: string | null;
  packageDir: string | null;
  patchVersion: string | null;
  nickname: string | null;
  lobbyAddress: string | null;
  limitRepeatChallenges: boolean | null;
  soundsEnabled: boolean | null;
  musicEnabled: boolean | null;
  ppssppExe: string | null;
  saveResetFor: string | null;
  lobbyMusicEnabled: boolean | null;
  chatFilter: boolean | null;
}
