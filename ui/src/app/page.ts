// The page shell's operations: every change of the page's state that is more than a field set
// goes through here, so components only render and dispatch. Screens of the flows receive the
// same `PageOps` and build their flows from these pieces.
import { failureText } from "../shell/bridge";
import { pageClock, sleep, type Clock } from "../shell/clock";
import {
  applyLauncherUpdate,
  checkForUpdate,
  configurePpsspp,
  downloadLauncherUpdate,
  fetchStats,
  flashWindow,
  gameState,
  getState,
  launchPpsspp,
  listSaveBackups,
  ppssppStatus,
  quitApp,
  recordSaveResetIfCurrent,
  setPpssppPath,
  setState,
} from "../shell/commands";
import { onFocusChanged } from "../shell/events";
import { appVersion } from "../shell/plugins";
import type { LauncherState } from "../shell/types";
import { onWindowFocus } from "../shell/window";
import { pickFile } from "./dialogs";
import { focusReloadDue } from "./focusReload";
import { createGameRunningPoll, createLaunchLatch } from "./launch";
import { notifyUser } from "./notify";
import { createSettingsWriter } from "./settingsWrite";
import { settingsNotApplied } from "./statusRows";
import { initialAppState, type AppState, type Screen } from "./state";
import { parseStats } from "./stats";
import { createStore, type Store } from "./store";
import {
  dismissOffer,
  offerAfterCheck,
  UPDATE_CHECK_EVERY_MS,
  updateCheckDue,
} from "./updateCheck";

/** Wait between downloading the launcher's installer and asking to run it. */
export const INSTALLER_START_DELAY_MS = 400;

/** Lobby switches whose change replaces the settings copy before the write. */
export type LobbySetting = Pick<
  LauncherState,
  "limitRepeatChallenges" | "chatFilter" | "soundsEnabled" | "lobbyAddress"
>;

export interface PageOps {
  /** The current state; flows read it after each await rather than keeping a copy. */
  state: () => AppState;
  update: (change: Partial<AppState> | ((current: AppState) => Partial<AppState>)) => void;

  // Lines and busy.
  setError: (text: string | null) => void;
  setNotice: (text: string | null) => void;
  /** Shows a command's failure text in the error line, unchanged. */
  fail: (failure: unknown) => void;
  clearLines: () => void;
  setBusy: (text: string | null) => void;
  /**
   * Runs a flow under a busy text: a failure that escapes `body` sets the error line, and the
   * busy text is cleared at the end whatever the outcome.
   */
  runFlow: (busyText: string, body: () => Promise<void>) => Promise<void>;

  // Native state.
  refreshState: () => Promise<void>;
  throttledUpdateCheck: (force?: boolean) => Promise<void>;
  loadStats: () => Promise<void>;
  recordResetIfCurrent: () => Promise<void>;

  // Settings writes (see settingsWrite.ts for the record each one sends).
  /**
   * A flow's write: the copy stays as it is (the flow reloads afterwards); rejects with the
   * failure text. `base` is the copy as the flow began, the current copy when not given.
   */
  saveSettings: (change: Partial<LauncherState>, base?: LauncherState | null) => Promise<void>;
  /** A lobby switch or address: the copy changes first; a failed write is ignored. */
  setLobbySetting: (change: Partial<LobbySetting>) => Promise<void>;
  /** The lobby's music switch: reload after the write; a failed write is ignored. */
  setLobbyMusicEnabled: (on: boolean) => Promise<void>;
  /** The report's music switch (the screen stops its music itself first). */
  toggleReportMusic: (on: boolean) => Promise<void>;

  // Navigation.
  openScreen: (screen: Screen) => void;
  backToMenu: () => void;
  startInstall: () => void;
  /** The dashboard's back action: the screen only. */
  showMenu: () => void;
  openChangelog: () => void;
  closeChangelog: () => void;

  // Menu.
  setNameField: (text: string) => void;
  startRenaming: (nickname: string) => void;
  cancelRenaming: () => void;
  saveName: () => Promise<void>;
  locatePpsspp: () => Promise<void>;
  autoLocatePpsspp: () => Promise<void>;
  launchGame: () => Promise<void>;
  updateLauncher: () => Promise<void>;
  dismissOffer: () => void;
  quit: () => void;

  // Page-wide services.
  notifyUser: (title: string, body: string) => Promise<void>;
  flashTaskbar: (on?: boolean) => void;

  /** One focus signal (document focus or the shell's focus gained). */
  focusSignal: () => void;
  /** Starts the page's background work; returns the function that stops it. */
  start: () => () => void;
}

export interface Page {
  store: Store<AppState>;
  ops: PageOps;
}

export interface PageOptions {
  clock?: Clock;
  initial?: Partial<AppState>;
}

export function createPage(options: PageOptions = {}): Page {
  const clock = options.clock ?? pageClock;
  const store = createStore<AppState>({ ...initialAppState, ...options.initial });
  const get = store.get;
  const set = store.set;
  const writeRecord = createSettingsWriter({ read: getState, write: setState });
  const latch = createLaunchLatch((launching) => set({ launching }), clock);
  const poll = createGameRunningPoll(
    gameState,
    (gameRunning) => {
      set({ gameRunning });
      latch.setRunning(gameRunning);
    },
    clock,
  );

  const ops: PageOps = {
    state: get,
    update: set,

    setError: (error) => set({ error }),
    setNotice: (notice) => set({ notice }),
    fail: (failure) => set({ error: failureText(failure) }),
    clearLines: () => set({ error: null, notice: null }),
    setBusy: (busy) => set({ busy }),
    async runFlow(busyText, body) {
      set({ busy: busyText });
      try {
        await body();
      } catch (e) {
        ops.fail(e);
      } finally {
        set({ busy: null });
      }
    },

    async refreshState() {
      try {
        const [settings, ppsspp, backups] = await Promise.all([
          getState(),
          ppssppStatus(),
          listSaveBackups(),
        ]);
        set({
          settings,
          ppsspp,
          backups,
          nameField: settings.nickname ?? ppsspp.nickname ?? "",
        });
      } catch (e) {
        ops.fail(e);
      }
    },

    async throttledUpdateCheck(force = false) {
      const started = clock.now();
      if (!updateCheckDue(started, get().lastUpdateCheck, force)) return;
      set({ lastUpdateCheck: started });
      try {
        const info = await checkForUpdate();
        set((s) => ({
          update: info,
          offer: offerAfterCheck(s.offer, info, s.dismissedLauncherVersion),
        }));
      } catch {
        // The automatic check stays silent; the update screen has its own button.
      }
    },

    async loadStats() {
      set({ statsLoading: true, statsError: null });
      try {
        const stats = parseStats(await fetchStats());
        set({ stats });
      } catch (e) {
        set({ statsError: failureText(e) });
      } finally {
        set({ statsLoading: false });
      }
    },

    async recordResetIfCurrent() {
      try {
        if (await recordSaveResetIfCurrent())
          set((s) => (s.update ? { update: { ...s.update, saveResetPending: false } } : {}));
      } catch {
        // The next update check reports the reset as pending again; nothing to show now.
      }
    },

    async saveSettings(change, base) {
      await writeRecord(() => (base === undefined ? get().settings : base), change);
    },

    async setLobbySetting(change) {
      const copy = get().settings;
      if (copy) set({ settings: { ...copy, ...change } });
      try {
        const written = await writeRecord(() => get().settings, change);
        set((s) => (s.settings ? {} : { settings: written }));
      } catch {
        // A lobby switch that did not stick is not worth interrupting the lobby for.
      }
    },

    async setLobbyMusicEnabled(on) {
      try {
        await writeRecord(() => get().settings, { lobbyMusicEnabled: on });
      } catch {
        return;
      }
      await ops.refreshState();
    },

    async toggleReportMusic(on) {
      try {
        await writeRecord(() => get().settings, { musicEnabled: on });
      } catch (e) {
        ops.fail(e);
        return;
      }
      await ops.refreshState();
    },

    openScreen: (screen) => set({ screen, error: null, notice: null }),
    backToMenu() {
      set({ screen: "menu", error: null, notice: null, busy: null });
      void ops.refreshState();
      void ops.throttledUpdateCheck();
    },
    startInstall: () =>
      set({
        screen: "install",
        installStep: "game",
        error: null,
        notice: null,
        chosenImage: null,
        patchResult: null,
        candidates: [],
        listSource: null,
      }),
    showMenu: () => set({ screen: "menu" }),
    openChangelog: () => set({ changelogOpen: true }),
    closeChangelog: () => set({ changelogOpen: false }),

    setNameField: (nameField) => set({ nameField }),
    startRenaming: (nickname) => set({ nameField: nickname, renaming: true }),
    cancelRenaming: () => set((s) => ({ renaming: false, nameField: s.ppsspp?.nickname ?? "" })),

    async saveName() {
      const name = get().nameField.trim();
      if (name === "") return;
      await ops.runFlow("Saving your name…", async () => {
        ops.clearLines();
        const failed = await configurePpsspp(name);
        if (failed.length > 0) {
          ops.setError(settingsNotApplied(failed));
          return;
        }
        await ops.saveSettings({ nickname: name });
        await ops.refreshState();
        set({
          renaming: false,
          notice: `You'll appear as ${name}. Reopen the Lobby for others to see the change.`,
        });
      });
    },

    async locatePpsspp() {
      let path: string | null;
      try {
        path = await pickFile("PPSSPP", "exe", {
          title: "Where is PPSSPP?",
          current: get().ppsspp?.executable,
        });
      } catch (e) {
        ops.fail(e);
        return;
      }
      if (path === null) return;
      try {
        const ppsspp = await setPpssppPath(path);
        set({
          ppsspp,
          error: null,
          notice: "Got it — that's the PPSSPP the launcher will use from now on.",
        });
      } catch (e) {
        ops.fail(e);
      }
    },

    async autoLocatePpsspp() {
      try {
        const ppsspp = await setPpssppPath(null);
        set({ ppsspp, error: null, notice: "Back to finding PPSSPP automatically." });
      } catch (e) {
        ops.fail(e);
      }
    },

    async launchGame() {
      latch.markLaunched();
      const s = get();
      try {
        await launchPpsspp(s.settings?.patchedIso ?? s.patchResult?.outputPath ?? null);
      } catch (e) {
        latch.clearLaunch();
        ops.fail(e);
      }
    },

    async updateLauncher() {
      set({ busy: "Downloading the update…", error: null });
      try {
        const installer = await downloadLauncherUpdate();
        set({ busy: "Installing. The launcher will close and reopen by itself." });
        await sleep(INSTALLER_START_DELAY_MS, clock);
        await applyLauncherUpdate(installer);
        // The program ends now; the busy text stays until it does.
      } catch (e) {
        set({ error: failureText(e), busy: null });
      }
    },

    dismissOffer: () => set((s) => dismissOffer(s.offer)),
    quit: () => void quitApp().catch(() => undefined),

    notifyUser,
    flashTaskbar: (on = true) => void flashWindow(on).catch(() => undefined),

    focusSignal() {
      const at = clock.now();
      const s = get();
      if (!focusReloadDue(at, s.lastFocusReload, s.renaming)) return;
      set({ lastFocusReload: at });
      void ops.refreshState();
    },

    start() {
      void ops.refreshState();

      const stopWindowFocus = onWindowFocus((focused) => focused && ops.focusSignal());
      let stopShellFocus = () => {};
      try {
        stopShellFocus = onFocusChanged((focused) => focused && ops.focusSignal());
      } catch {
        // Without the shell there is no focus notification; the document's event still works.
      }

      appVersion().then(
        (appVersion) => set({ appVersion }),
        () => undefined,
      );

      void ops.throttledUpdateCheck();
      const tick = clock.setInterval(() => void ops.throttledUpdateCheck(), UPDATE_CHECK_EVERY_MS);

      const followScreen = () => poll.setActive(get().screen === "menu");
      followScreen();
      const stopFollowing = store.subscribe(followScreen);

      return () => {
        stopWindowFocus();
        stopShellFocus();
        clock.clearInterval(tick);
        stopFollowing();
        // The latch belongs to the page and outlives a stop: its timer runs on by itself.
        poll.setActive(false);
      };
    },
  };
  return { store, ops };
}
