// Every screen as a player sees it in the 820 x 720 window, with ordinary figures and with long
// names, huge numbers and odd documents: a picture of each (test-results/looks/) and the checks
// a picture can show (looks.mjs), and axe-core's accessibility rules (accessibility.mjs). Then
// what each screen must keep in view without scrolling.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { emitEvent, framesUntil, openPage, withBrowser } from "./harness.mjs";
import {
  lostPpsspp,
  mapChoiceMessage,
  patchedState,
  readyPpsspp,
  rosterPlayer,
  startTime,
} from "../fixtures.mjs";
import { cleanIso, modifiedIso, world } from "./flow-native.mjs";
import { openEntry, openWorld, press } from "./flow-helpers.mjs";
import { inView, shoot, withinFold } from "./looks.mjs";
import { accessibilityFaults } from "./accessibility.mjs";

const hour = 3_600_000;
const long = (word, n) => Array.from({ length: n }, () => word).join("");
// A name the lobby allows (32 characters) with nowhere to break.
const longName = "Sir_Ramza_Beoulve_of_House_Beoul";
const longPath = `C:\\Users\\${long("Ramza", 8)}\\Documents\\${long("Quorvale_PvP_", 6)}\\FFT WotL - Quorvale.iso`;

// Hourly points over eight days before the page's clock, busiest in the evening.
const hourly = (peak, matches) =>
  Array.from({ length: 192 }, (_, k) => {
    const t = startTime - (192 - k) * hour;
    const evening = new Date(t).getUTCHours() === 20;
    return { t: new Date(t).toISOString(), peak: evening ? peak : peak / 3, matches };
  });

const ordinaryStats = {
  source: "Quorvale lobby",
  generatedAt: new Date(startTime - 2 * hour).toISOString(),
  now: { online: 37, inMatch: 9 },
  totals: { matches: 1234, completed: 1080 },
  startSeconds: { median: 18, p90: 41, samples: 980 },
  startByFormat: [
    { name: "Standard", median: 17, p90: 29, samples: 700 },
    { name: "Melee", median: 24, p90: 52, samples: 280 },
  ],
  reasons: [
    { reason: "Opponent never opened the game", count: 96 },
    { reason: "Desync at the map screen", count: 38 },
  ],
  formats: [
    { name: "Standard", count: 820 },
    { name: "Melee", count: 300 },
  ],
  hourly: hourly(30, 2),
};

// A busy lobby: figures of six and seven characters, six-digit grid labels.
const busyStats = {
  ...ordinaryStats,
  now: { online: 12_345, inMatch: 4_321 },
  totals: { matches: 123_456, completed: 98_765 },
  startSeconds: { median: 95, p90: 3_725, samples: 123_456 },
  hourly: hourly(123_456, 1_234),
};

// Everything a publisher could get wrong at once.
const extremeStats = {
  source: long("Quorvale_relay_", 12),
  generatedAt: "not a date",
  now: { online: 123_456_789_012, inMatch: 98_765_432_101 },
  totals: { matches: 9_007_199_254_740_991, completed: 1e21 },
  startSeconds: { median: 1e9, p90: 1e12, samples: 1e15 },
  startByFormat: [{ name: long("Format", 30), median: 1e9, p90: 1e12, samples: 1e15 }],
  reasons: [
    { reason: long("Desync", 40), count: 1e12 },
    { reason: "short", count: 1 },
  ],
  formats: Array.from({ length: 12 }, (_, i) => ({
    name: `${long("Format", 8)}${i}`,
    count: 10 ** (i + 3),
  })),
  hourly: hourly(1e15, 1e12),
};

const lobbyHandlers = {
  lobby_connect: () => null,
  lobby_send: () => null,
  lobby_disconnect: () => null,
  flash_window: () => null,
  launch_ppsspp: () => null,
  "plugin:opener|open_url": () => null,
};

// Each case has a page of its own, so a few run at once.
describe("every screen as a player sees it", { concurrency: 3 }, () => {
  const rig = withBrowser();

  // Opens the page on the flows' fake world with the given emulator, record and backups.
  const openAt = (options) => openWorld(rig, options);

  async function openDashboard(reply) {
    const opened = await openPage(rig.browser, rig.url, {
      clock: { time: startTime },
      handlers: {
        fetch_stats: (_, native) => {
          if (native.data.fail) throw native.data.fail;
          return native.data.text;
        },
      },
      config: { data: reply },
    });
    await opened.page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    await opened.page.locator(".menuitem", { hasText: "Lobby Activity" }).click();
    await opened.page.locator(".dash .alert, .dash .tiles").first().waitFor();
    return opened;
  }

  // The lobby with the page clock held, so that its toasts, vote clock and match deadlines stand
  // still while a picture is taken and checked; `clock: null` lets it run.
  async function openLobby({
    players,
    own = {},
    game = { running: false, inSession: false },
    clock = { time: startTime },
  }) {
    const opened = await openPage(rig.browser, rig.url, {
      clock,
      config: {
        ppsspp: readyPpsspp,
        state: { ...patchedState, patchedIso: longPath },
        game,
      },
      handlers: lobbyHandlers,
    });
    const { page } = opened;
    const say = (m) => emitEvent(page, "lobby:message", JSON.stringify(m));
    await page.locator(".menuitem--wide").click();
    await page.getByRole("button", { name: "Connect" }).click();
    await say({ type: "welcome", you: 1 });
    await say({ type: "roster", players: [rosterPlayer(1, "Ramza", own), ...players] });
    await page.locator(".candidate--self").waitFor();
    return { ...opened, say };
  }

  // A full roster: every status, long names, every format.
  const fullRoster = Array.from({ length: 24 }, (_, i) =>
    rosterPlayer(i + 2, i % 3 === 0 ? `${longName.slice(0, 30)}${i}` : `Player ${i + 2}`, {
      status: ["idle", "searching", "matched", "idle"][i % 4],
      gameRunning: i % 5 !== 0,
      inSession: i % 4 === 2,
    }),
  );

  const scenes = [
    {
      name: "menu-new",
      open: () => openAt({ ppsspp: lostPpsspp }),
    },
    {
      name: "menu-partial",
      open: () =>
        openAt({
          state: { patchedIso: longPath, patchVersion: "", nickname: longName },
          ppsspp: {
            ...readyPpsspp,
            executable: `C:\\${long("Emulators\\", 12)}PPSSPPWindows64.exe`,
            executableChosen: true,
            memstick: `D:\\${long("Memory_Stick_", 10)}`,
            memstickConfirmed: false,
            nickname: longName,
            settingsDrift: ["EnableWlan", "EnableAdhocServer", "proAdhocServer"],
            savedataInstalled: false,
          },
        }),
    },
    {
      name: "menu-ready",
      open: () => openAt({ state: patchedState }),
    },
    {
      name: "menu-offer-renaming",
      open: async () => {
        const opened = await openAt({
          state: patchedState,
          data: world({ release: { ...world().release, launcher: "0.14.0" } }),
        });
        await opened.page.getByRole("button", { name: "Update now" }).waitFor();
        await opened.page.getByRole("button", { name: "change", exact: true }).last().click();
        return opened;
      },
    },
    {
      name: "install-choices",
      open: async () => {
        const opened = await openAt({ data: world() });
        await openEntry(opened.page, "Install");
        return opened;
      },
    },
    {
      name: "install-candidates",
      open: async () => {
        const odd = {
          ...modifiedIso,
          path: longPath,
          fileName: `${long("FFT_WotL_", 8)}.iso`,
          folder: longPath,
        };
        const opened = await openAt({ data: world({ scan: [cleanIso, odd, modifiedIso] }) });
        await openEntry(opened.page, "Install");
        await openEntry(opened.page, "Look for it automatically");
        return opened;
      },
    },
    {
      name: "install-patch",
      open: async () => {
        const opened = await openAt({ data: world() });
        await openEntry(opened.page, "Install");
        await openEntry(opened.page, "Look for it automatically");
        await press(opened.page, "Use this");
        await press(opened.page, "Get the latest patch");
        return opened;
      },
    },
    ...[
      ["install-emulator-missing", { ...readyPpsspp, installed: false, configured: false }],
      ["install-emulator-recheck", { ...readyPpsspp, configured: false }],
      ["install-emulator-ready", readyPpsspp],
    ].map(([name, ppsspp]) => ({
      name,
      open: async () => {
        const opened = await openAt({ data: world(), ppsspp });
        await openEntry(opened.page, "Install");
        await openEntry(opened.page, "Look for it automatically");
        await press(opened.page, "Use this");
        await press(opened.page, "Get the latest patch");
        await press(opened.page, "Patch my game");
        await opened.page.getByRole("heading", { name: "Set up PPSSPP for online play" }).waitFor();
        return opened;
      },
    })),
    {
      name: "update",
      open: async () => {
        const opened = await openAt({
          state: { cleanIso: longPath, patchVersion: "2.0" },
          data: world({
            release: {
              ...world().release,
              label: `2.1 ${long("Beta", 10)}`,
              requireSaveReset: true,
              notes: ["Rebalanced Orlandeau.", long("Everything_changed_", 8)],
              notesUrl: "https://quorvale.example/ruleset/pvp-patch-changelog/",
            },
          }),
        });
        await openEntry(opened.page, "Update");
        await opened.page.getByRole("button", { name: /What's in/ }).click();
        return opened;
      },
    },
    {
      name: "reset",
      open: async () => {
        const opened = await openAt({
          data: world(),
          backups: [
            { path: `/data/savedata-backups/savedata-1700000000`, takenAt: 1700000000 },
            { path: `/data/${long("savedata-backups/", 8)}savedata-1`, takenAt: 1 },
            { path: "/data/savedata-backups/old", takenAt: 0 },
          ],
        });
        await openEntry(opened.page, "Reset");
        return opened;
      },
    },
    {
      name: "report",
      open: async () => {
        const opened = await openAt({});
        await openEntry(opened.page, "The Vizur Papers");
        await opened.page.getByRole("button", { name: /Jump damage/ }).click();
        return opened;
      },
    },
    {
      name: "course-page",
      open: async () => {
        const opened = await openAt({});
        await openEntry(opened.page, "Academy");
        await opened.page.locator(".coursecard", { hasText: "Practice Mode" }).click();
        for (let i = 0; i < 3; i++) await opened.page.keyboard.press("ArrowRight");
        await opened.page.getByText("Page 4 of 7").waitFor();
        return opened;
      },
    },
    ...[
      ["dashboard-ordinary", ordinaryStats],
      ["dashboard-busy", busyStats],
      ["dashboard-extreme", extremeStats],
    ].map(([name, stats]) => ({
      name,
      open: async () => {
        const opened = await openDashboard({ text: JSON.stringify(stats) });
        await opened.page.getByRole("button", { name: /How the lobby is behaving/ }).click();
        await opened.page.getByText("Show the numbers").click();
        return opened;
      },
    })),
    {
      name: "dashboard-empty",
      open: () => openDashboard({ text: "{}" }),
    },
    {
      name: "dashboard-failed",
      open: () =>
        openDashboard({
          fail: `Could not fetch the statistics: could not resolve host for url (https://releases.quorvale.example/installer/stats.json?t=${long("1", 60)})`,
        }),
    },
    {
      name: "lobby-roster",
      open: async () => {
        const opened = await openLobby({ players: fullRoster });
        await opened.say({ type: "challenged", from: 2, nickname: fullRoster[0].nickname });
        await opened.say({ type: "challenged", from: 3, nickname: "Player 3" });
        await opened.page.getByRole("button", { name: /Standard rules/ }).click();
        return opened;
      },
    },
    {
      name: "lobby-vote",
      open: async () => {
        const opened = await openLobby({ players: fullRoster.slice(0, 2) });
        await opened.say(
          mapChoiceMessage({
            opponent: longName,
            choices: [
              { name: long("Orbonne_Monastery_", 4), size: "Small" },
              { name: "Gollund", size: "Medium" },
              { name: "Zeirchele Falls", size: "Medium" },
            ],
          }),
        );
        await opened.page.locator(".matchcard").getByText("Pick a map").waitFor();
        return opened;
      },
    },
    {
      name: "lobby-match-chat",
      open: async () => {
        const opened = await openLobby({ players: fullRoster.slice(0, 2) });
        await opened.say({
          type: "match",
          role: "host",
          opponent: longName,
          opponentId: 2,
          countdownMs: 0,
          map: {
            decided: "drawn",
            name: long("Orbonne_Monastery_", 4),
            size: "Small",
            format: "Standard",
          },
        });
        await opened.page.getByRole("button", { name: "▸ Chat" }).click();
        await opened.say({ type: "chat", nickname: longName, text: long("gl_hf_", 40) });
        await opened.say({ type: "chat", mine: true, nickname: "Ramza", text: "gg" });
        // The open log draws a line that comes at the next frame.
        const own = opened.page.locator(".chat__log .chat__line--mine");
        await framesUntil(opened.page, async () => (await own.count()) > 0);
        return opened;
      },
    },
    {
      // A long log, open at its newest lines: long lines wrap, own lines among the others. Its
      // view settles over frames as the lines are measured, so the page's clock runs here.
      name: "lobby-chat-long",
      open: async () => {
        const opened = await openLobby({ players: fullRoster.slice(0, 2), clock: null });
        await opened.say({ type: "standby", opponent: longName, message: "Hold on." });
        await opened.page.getByRole("button", { name: "▸ Chat" }).click();
        await opened.page.evaluate(
          ([nickname, long]) => {
            for (let i = 1; i <= 500; i++)
              window.__QV__.emit(
                "lobby:message",
                JSON.stringify({
                  type: "chat",
                  mine: i % 4 === 0,
                  nickname: i % 4 === 0 ? "Ramza" : nickname,
                  text: i % 3 === 0 ? `${i} ${long}` : `line ${i}`,
                }),
              );
          },
          [longName, long("gl_hf_", 40)],
        );
        await opened.page.locator(".chat__log").getByText("line 500").waitFor();
        // At the end and still there a frame later, once every line in view is measured.
        await opened.page.waitForFunction(() => {
          const log = document.querySelector(".chat__log");
          const end = log.scrollTop > 0 && log.scrollTop + log.clientHeight >= log.scrollHeight - 1;
          const still = window.__logTop === log.scrollTop;
          window.__logTop = log.scrollTop;
          return end && still;
        });
        return opened;
      },
    },
  ];

  for (const scene of scenes)
    it(`${scene.name}: fits the window, text in its boxes, controls in the theme, accessible`, async () => {
      const { page, context, errors } = await scene.open();
      assert.deepEqual(await shoot(page, scene.name), []);
      assert.deepEqual(await accessibilityFaults(page), []);
      assert.deepEqual(errors, []);
      await context.close();
    });

  it("the dashboard's quiet alerts sit on the raised background, not in the error box", async () => {
    for (const reply of [{ text: "{}" }, { fail: "the release server is unreachable" }]) {
      const { page, context } = await openDashboard(reply);
      const look = await page
        .locator(".alert--quiet")
        .evaluate((el) => [getComputedStyle(el).backgroundColor, getComputedStyle(el).borderColor]);
      assert.deepEqual(look, ["rgb(35, 39, 51)", "rgb(47, 52, 65)"]);
      await context.close();
    }
  });

  it("the own roster row carries its gold edge and tint", async () => {
    const { page, context } = await openLobby({ players: [] });
    const look = await page
      .locator(".candidate--self")
      .evaluate((el) => [getComputedStyle(el).borderColor, getComputedStyle(el).backgroundImage]);
    assert.equal(look[0], "rgba(216, 165, 69, 0.4)");
    assert.match(look[1], /^linear-gradient/);
    await context.close();
  });

  it("keeps each screen's main action in the window without scrolling", async () => {
    const cases = [
      ["menu, set up", () => openAt({ state: patchedState }), "Launch FFT"],
      [
        "menu with a launcher offer",
        () =>
          openAt({
            state: patchedState,
            data: world({ release: { ...world().release, launcher: "0.14.0" } }),
          }),
        "Launch FFT",
      ],
      [
        "update",
        async () => {
          const opened = await openAt({ state: { cleanIso: cleanIso.path }, data: world() });
          await openEntry(opened.page, "Update");
          return opened;
        },
        "Update now",
      ],
    ];
    for (const [what, open, action] of cases) {
      const { page, context } = await open();
      const button = page.getByRole("button", { name: action, exact: true }).last();
      await button.waitFor();
      assert.equal(await withinFold(button), true, what);
      await context.close();
    }
  });

  it("keeps the name of the Re-check button whole in the line that points to it", async () => {
    const { page, context } = await openAt({
      data: world(),
      ppsspp: { ...readyPpsspp, configured: false },
    });
    await openEntry(page, "Install");
    await openEntry(page, "Look for it automatically");
    await press(page, "Use this");
    await press(page, "Get the latest patch");
    await press(page, "Patch my game");
    // The lines that the words "Re-check" take, found through the text nodes that hold them.
    const lines = await page.locator(".fine", { hasText: "then press" }).evaluate((p) => {
      const words = "Re-check";
      const at = p.textContent.indexOf(words);
      const range = document.createRange();
      const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
      let offset = 0;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const start = at - offset;
        const end = start + words.length;
        if (start >= 0 && start < node.length) range.setStart(node, start);
        if (end > 0 && end <= node.length) range.setEnd(node, end);
        offset += node.length;
      }
      return new Set([...range.getClientRects()].map((r) => Math.round(r.bottom))).size;
    });
    assert.equal(lines, 1);
    await context.close();
  });

  it("shows the lobby's toast where the player is looking after launching from below", async () => {
    const { page, context } = await openLobby({ players: fullRoster });
    const launch = page.locator(".tavernnote").getByRole("button", { name: "Launch FFT" });
    await launch.scrollIntoViewIfNeeded();
    await launch.click();
    const toast = page.getByText(
      "FFT is starting. Load your save and go to Tavern → Melee, then come back.",
    );
    await toast.waitFor();
    assert.equal(await inView(toast), true);
    assert.deepEqual(await shoot(page, "lobby-launched"), []);
    assert.deepEqual(await accessibilityFaults(page), []);
    await context.close();
  });
});
