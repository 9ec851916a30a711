// The shell of the page: header, the error or notice line, the busy block, the current screen,
// the changelog overlay and the footer, in that order. While a busy text is set no screen is
// drawn, so the screen's component is built afresh when the flow ends. The lines and the busy
// block or screen form the page's main landmark.
//
// Only the menu comes with the first script: every other screen is its own chunk of the
// embedded files, fetched once the first screen is up, so the first screen has less to parse.
import { useEffect, useLayoutEffect, useState, type ReactNode } from "react";
import { createPage, type Page } from "./app/page";
import type { AppState } from "./app/state";
import { useStore } from "./app/store";
import { BusyBlock } from "./components/BusyBlock";
import { ChangelogOverlay } from "./components/ChangelogOverlay";
import { Footer } from "./components/Footer";
import { Header } from "./components/Header";
import { MessageLines } from "./components/MessageLines";
import { lazyScreen } from "./components/lazyScreen";
import { ScreenFocusScope } from "./components/screenFocus";
import { MenuScreen } from "./screens/MenuScreen";
import { scrollToTop } from "./shell/window";

const academy = lazyScreen(() => import("./screens/AcademyScreen").then((m) => m.AcademyScreen));
const activity = lazyScreen(() => import("./screens/ActivityScreen").then((m) => m.ActivityScreen));
const install = lazyScreen(() => import("./screens/InstallScreen").then((m) => m.InstallScreen));
const lobby = lazyScreen(() => import("./screens/LobbyScreen").then((m) => m.LobbyScreen));
const report = lazyScreen(() => import("./screens/ReportScreen").then((m) => m.ReportScreen));
const reset = lazyScreen(() => import("./screens/ResetScreen").then((m) => m.ResetScreen));
const update = lazyScreen(() => import("./screens/UpdateScreen").then((m) => m.UpdateScreen));
const AcademyScreen = academy.Screen;
const ActivityScreen = activity.Screen;
const InstallScreen = install.Screen;
const LobbyScreen = lobby.Screen;
const ReportScreen = report.Screen;
const ResetScreen = reset.Screen;
const UpdateScreen = update.Screen;

export function App({ page: given }: { page?: Page } = {}) {
  const [page] = useState(() => given ?? createPage());
  const state = useStore(page.store);
  const { ops } = page;

  useEffect(() => ops.start(), [ops]);
  useEffect(() => {
    for (const screen of [install, update, reset, report, academy, activity, lobby])
      screen.preload();
  }, []);

  // Every change of screen starts at the top, at once.
  useLayoutEffect(() => {
    scrollToTop();
  }, [state.screen]);

  // While the changelog is open everything else is inert: out of reach of Tab, clicks and a
  // screen reader's browsing, in every engine, whatever its key events look like.
  const behindDialog = state.changelogOpen;
  return (
    <ScreenFocusScope>
      <div className="app">
        <Header
          showMenuButton={state.screen !== "menu"}
          busy={state.busy !== null}
          onMenu={ops.backToMenu}
          inert={behindDialog}
        />
        <main className="app__main" inert={behindDialog}>
          <MessageLines error={state.error} notice={state.notice} />
          {state.busy !== null ? <BusyBlock text={state.busy} /> : currentScreen(state, page)}
        </main>
        {state.changelogOpen && (
          <ChangelogOverlay appVersion={state.appVersion} onClose={ops.closeChangelog} />
        )}
        <Footer
          appVersion={state.appVersion}
          onOpenChangelog={ops.openChangelog}
          inert={behindDialog}
        />
      </div>
    </ScreenFocusScope>
  );
}

function currentScreen(state: AppState, { ops }: Page): ReactNode {
  const settings = state.settings;
  switch (state.screen) {
    case "menu":
      return <MenuScreen state={state} ops={ops} />;
    case "install":
      return <InstallScreen state={state} ops={ops} />;
    case "update":
      return <UpdateScreen state={state} ops={ops} />;
    case "reset":
      return <ResetScreen state={state} ops={ops} />;
    case "report":
      return (
        <ReportScreen
          musicOn={settings?.musicEnabled ?? true}
          onToggleMusic={(on) => void ops.toggleReportMusic(on)}
          onClose={ops.backToMenu}
        />
      );
    case "academy":
      return <AcademyScreen onClose={ops.backToMenu} />;
    case "activity":
      return (
        <ActivityScreen
          stats={state.stats}
          loading={state.statsLoading}
          error={state.statsError}
          onRefresh={() => void ops.loadStats()}
          onBack={ops.showMenu}
        />
      );
    case "lobby":
      return (
        <LobbyScreen
          onBack={ops.backToMenu}
          onUpdateLauncher={() => void ops.updateLauncher()}
          saveResetPending={state.update?.saveResetPending ?? false}
          patchOutdated={state.update?.updateAvailable ?? false}
          onGoToUpdate={() => ops.openScreen("update")}
          nickname={state.nameField || state.ppsspp?.nickname || ""}
          savedAddress={settings?.lobbyAddress ?? null}
          patchedIso={settings?.patchedIso ?? null}
          onAddressChange={(lobbyAddress) => void ops.setLobbySetting({ lobbyAddress })}
          limitRepeatChallenges={settings?.limitRepeatChallenges ?? false}
          onLimitRepeatChallengesChange={(on) =>
            void ops.setLobbySetting({ limitRepeatChallenges: on })
          }
          chatFilter={settings?.chatFilter ?? false}
          onChatFilterChange={(on) => void ops.setLobbySetting({ chatFilter: on })}
          lobbyMusicEnabled={settings?.lobbyMusicEnabled ?? true}
          onLobbyMusicEnabledChange={(on) => void ops.setLobbyMusicEnabled(on)}
          soundsEnabled={settings?.soundsEnabled ?? true}
          onSoundsEnabledChange={(on) => void ops.setLobbySetting({ soundsEnabled: on })}
          notifyUser={(title, body) => void ops.notifyUser(title, body)}
          flashTaskbar={ops.flashTaskbar}
        />
      );
  }
}
