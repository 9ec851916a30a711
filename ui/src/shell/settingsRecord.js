// The fields of the persisted settings record ("state.json") in the record's own order, each
// with the kind of value it holds when set (an unset field is null). Every other list of the
// fields, on the page and in its tests, is derived from this one. Plain JavaScript, so that the
// browser tests' rig, which runs outside the page's build, reads the same list.
export const launcherStateKinds = /** @type {const} */ ({
  cleanIso: "text",
  patchedIso: "text",
  packageDir: "text",
  patchVersion: "text",
  nickname: "text",
  lobbyAddress: "text",
  limitRepeatChallenges: "flag",
  soundsEnabled: "flag",
  musicEnabled: "flag",
  ppssppExe: "text",
  saveResetFor: "text",
  lobbyMusicEnabled: "flag",
  chatFilter: "flag",
});
