// A fake native side and a fake page shell for the flows, logging every step in one list so
// tests can assert the order of commands, lines and writes together.
import type { FlowHost } from "../../../src/flows/host";
import type { UpdateInfo } from "../../../src/shell/flowTypes";
import type { LauncherState } from "../../../src/shell/types";

export type Handler = (args: Record<string, unknown>) => unknown;

export const emptyState: LauncherState = {
  cleanIso: null,
  patchedIso: null,
  packageDir: null,
  patchVersion: null,
  nickname: null,
  lobbyAddress: null,
  limitRepeatChallenges: null,
  soundsEnabled: null,
  musicEnabled: null,
  ppssppExe: null,
  saveResetFor: null,
  lobbyMusicEnabled: null,
  chatFilter: null,
};

export const updateInfo = (over: Partial<UpdateInfo> = {}): UpdateInfo => ({
  latestVersion: "2.1",
  latestLabel: "2.1 Beta",
  installedVersion: "2.0",
  updateAvailable: true,
  patchedIsoMd5: "00112233445566778899aabbccddeeff",
  installerAvailable: false,
  launcherUpdateAvailable: false,
  launcherLatestVersion: null,
  launcherCurrentVersion: "0.13.1",
  saveResetPending: false,
  saveResetRequired: false,
  patchNotes: [],
  patchNotesUrl: null,
  ...over,
});

export interface Rig {
  log: string[];
  host: FlowHost;
  settings: LauncherState;
  status: UpdateInfo | null;
  busy: string | null;
  error: string | null;
  notice: string | null;
  name: string;
}

/** Installs `handlers` as the native side (a missing one answers "Command X not found"). */
export function rig(
  handlers: Record<string, Handler>,
  init: { settings?: Partial<LauncherState>; status?: UpdateInfo | null; name?: string } = {},
): Rig {
  const r: Rig = {
    log: [],
    settings: { ...emptyState, ...init.settings },
    status: init.status ?? null,
    busy: null,
    error: null,
    notice: null,
    name: init.name ?? "",
    host: undefined as unknown as FlowHost,
  };
  window.__QV__ = {
    invoke: async (name, args) => {
      r.log.push(`${name} ${JSON.stringify(args)}`);
      const handler = handlers[name];
      if (!handler) throw `Command ${name} not found`;
      return handler(args);
    },
    listen: () => 1,
    unlisten: () => {},
    emit: () => {},
  };
  r.host = {
    setBusy: (text) => {
      r.busy = text;
      r.log.push(`busy ${text}`);
    },
    setError: (text) => {
      r.error = text;
      if (text !== null) r.log.push(`error ${text}`);
    },
    setNotice: (text) => {
      r.notice = text;
      if (text !== null) r.log.push(`notice ${text}`);
    },
    clearLines: () => {
      r.error = null;
      r.notice = null;
    },
    settings: () => r.settings,
    writeSettings: async (change) => {
      r.log.push(`write ${JSON.stringify(change)}`);
      if (handlers["set_state"]) await handlers["set_state"]({});
      r.settings = { ...r.settings, ...change };
    },
    refreshState: async () => {
      r.log.push("refresh");
    },
    throttledUpdateCheck: async (force) => {
      r.log.push(`update check${force ? " forced" : ""}`);
    },
    recordResetIfCurrent: async () => {
      r.log.push("record reset if current");
    },
    updateStatus: () => r.status,
    setUpdateStatus: (info) => {
      r.status = info;
    },
    clearSaveResetPending: () => {
      if (r.status) r.status = { ...r.status, saveResetPending: false };
    },
    nameField: () => r.name,
    openInstallScreen: () => r.log.push("screen install"),
  };
  return r;
}

export function fail(text: string): Handler {
  return () => {
    throw text;
  };
}
