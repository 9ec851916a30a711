// The lobby view in a real browser, driven by scripted "lobby:message" events through the fake
// bridge: connecting, the gates, challenges both ways, the map vote, the match and standby
// cards, the chat and a lost connection. Text from the server is always shown as text.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import {
  argsOf,
  countCalls,
  emitEvent,
  framesUntil,
  openPage,
  resultsDir,
  withBrowser,
} from "./harness.mjs";
import {
  mapChoiceMessage,
  patchedIso,
  patchedState,
  readyPpsspp,
  rosterPlayer,
  startTime,
  updateInfo,
} from "../fixtures.mjs";

const hostile = '<img src=x onerror="window.__pwned=1">';

const player = rosterPlayer;
const mapChoice = (change = {}) => mapChoiceMessage({ opponentPicked: true, ...change });

describe("the lobby view", () => {
  const rig = withBrowser();

  // The page clock is held from the start: the lobby's toasts, vote clock, countdown, match
  // deadlines and polls move only with runFor, never while a loaded machine is slow.
  const open = (options = {}) =>
    openPage(rig.browser, rig.url, {
      clock: { time: startTime },
      ...options,
      config: { ppsspp: readyPpsspp, state: patchedState, ...options.config },
      handlers: {
        lobby_connect: () => null,
        lobby_send: () => null,
        lobby_disconnect: () => null,
        flash_window: () => null,
        launch_ppsspp: () => null,
        "plugin:opener|open_url": () => null,
        ...options.handlers,
      },
    });

  const say = (page, message) =>
    emitEvent(
      page,
      "lobby:message",
      typeof message === "string" ? message : JSON.stringify(message),
    );
  const sent = async (page) => (await argsOf(page, "lobby_send")).map((args) => args.message);
  /** What the player's own actions sent: everything but presence and keep-alive. */
  const actions = async (page) =>
    (await sent(page)).filter((m) => m.type !== "status" && m.type !== "ping");
  const alertText = (page) => page.locator(".lobby .alert").first().innerText();

  async function toLobby(page) {
    await page.locator(".menuitem--wide").click();
    await page.getByRole("heading", { name: "Lobby" }).waitFor();
  }

  /** Opens the lobby, connects and welcomes the player as id 1 with a roster. */
  async function welcomed(page, others = [player(2, "Agrias")], own = {}) {
    await toLobby(page);
    await page.getByRole("button", { name: "Connect" }).click();
    await say(page, { type: "welcome", you: 1 });
    await say(page, { type: "roster", players: [player(1, "Ramza", own), ...others] });
    await page.locator(".candidate--self").waitFor();
  }

  it("connects with the default address and the player's name, showing a failure's paragraphs", async () => {
    const refused =
      "The lobby at lobby.quorvale.example:27400 isn't running right now.\n\nYour connection and settings are fine.";
    const { page, context, errors } = await open({
      handlers: {
        lobby_connect: (args, native) => {
          native.data.connects = (native.data.connects || 0) + 1;
          if (native.data.connects === 1)
            throw "The lobby at lobby.quorvale.example:27400 isn't running right now.\n\nYour connection and settings are fine.";
          return null;
        },
      },
    });
    await toLobby(page);
    const field = page.getByLabel("Lobby server");
    assert.equal(await field.inputValue(), "lobby.quorvale.example:27400");
    await page.getByRole("button", { name: "Connect" }).click();
    await page.locator(".lobby .alert").waitFor();
    assert.equal(await alertText(page), refused);
    assert.deepEqual(await argsOf(page, "lobby_connect"), [
      { address: "lobby.quorvale.example:27400", nickname: "Ramza" },
    ]);
    assert.equal((await argsOf(page, "set_state")).length, 0, "a failed connect stores nothing");

    await field.fill("lobby.example.net:27400");
    await page.getByRole("button", { name: "Connect" }).click();
    await page.locator(".lobby .alert").waitFor({ state: "detached" });
    // The address is stored once the connect succeeds; the form stays until "welcome".
    await page.waitForFunction(() => window.__qvNative.state.lobbyAddress !== null);
    assert.equal(
      await page.evaluate(() => window.__qvNative.state.lobbyAddress),
      "lobby.example.net:27400",
    );
    assert.equal(await page.getByRole("button", { name: "Connect" }).count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("shows the roster with outside names as text, and challenges a player", async () => {
    const { page, context, errors } = await open();
    await welcomed(page, [
      player(2, hostile),
      player(3, "Mustadio", { format: "allStars", formatLabel: "4v4 All-Stars" }),
      player(4, "Orlandeau", { gameRunning: false }),
    ]);
    const self = page.locator(".candidate--self");
    assert.match(await self.innerText(), /Ramza\s*You\s*Ready\s*Standard/);
    const rows = page.locator(".players .candidate:not(.candidate--self)");
    assert.equal(await rows.count(), 2, "the other format is filtered out");
    assert.equal(
      await rows.nth(0).locator(".candidate__name").innerText(),
      `${hostile} Ready Standard`,
    );
    assert.equal(await page.locator(".players img").count(), 0);
    assert.match(await rows.nth(1).innerText(), /They haven't got the game running yet/);
    assert.match(
      await page.getByRole("combobox", { name: "Format" }).innerText(),
      /Standard \(3\)\s*4v4 All-Stars \(1\)\s*Rendezvous \(0\)/,
    );

    await rows.nth(0).getByRole("button", { name: "Challenge" }).click();
    await page.getByText(`Waiting for ${hostile} to accept`).waitFor();
    assert.equal(await rows.nth(0).getByRole("button", { name: "Waiting…" }).isDisabled(), true);
    await say(page, { type: "declined", by: 2, nickname: hostile });
    await page.getByText(`${hostile} declined.`).waitFor();
    assert.equal(await page.getByText(`Waiting for ${hostile} to accept`).count(), 0);

    await page.getByLabel("Only show this format").uncheck();
    assert.equal(await rows.count(), 3);
    assert.deepEqual(await actions(page), [{ type: "challenge", target: 2 }]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("switches challenging off until the own game runs, and says why", async () => {
    const { page, context } = await open();
    await welcomed(page, [player(2, "Agrias")], { gameRunning: false });
    await page.getByText("Open FFT before you challenge anyone.").waitFor();
    await say(page, { type: "challenged", from: 2, nickname: "Agrias" });
    await page.locator(".challengecard").getByText("Agrias wants to play you").waitFor();
    for (const name of ["Challenge", "Accept", "Quick Match"]) {
      const button = page.getByRole("button", { name, exact: true });
      assert.equal(await button.isDisabled(), true, name);
      assert.equal(await button.getAttribute("title"), "Open FFT first", name);
    }
    assert.match(
      await page.locator(".candidate--self").innerText(),
      /Open FFT and get to the tavern to show as ready\./,
    );
    await context.close();
  });

  it("answers incoming challenges one at a time, each announced on the desktop", async () => {
    const { page, context } = await open({
      config: { notification: { permission: "granted", answer: "granted" } },
    });
    await welcomed(page, [player(2, "Agrias"), player(3, "Mustadio")]);
    await say(page, { type: "challenged", from: 2, nickname: "Agrias" });
    await say(page, { type: "challenged", from: 3, nickname: "Mustadio" });
    const card = page.locator(".challengecard");
    await card
      .getByText("1 more person is also waiting — you'll see them one at a time.")
      .waitFor();
    await card.getByText("Agrias wants to play you").waitFor();
    await page.getByRole("button", { name: "Decline" }).click();
    await card.getByText("Mustadio wants to play you").waitFor();
    await page.getByRole("button", { name: "Accept" }).click();
    await card.getByText("Mustadio wants to play you").waitFor({ state: "detached" });
    assert.deepEqual(await actions(page), [
      { type: "decline", from: 2 },
      { type: "accept", from: 3 },
    ]);
    assert.deepEqual(
      (await argsOf(page, "flash_window")).map((a) => a.on),
      [true, true, false, false],
    );
    assert.deepEqual(await page.evaluate(() => window.__qvNative.notifications), [
      { title: "Challenge received", body: "Agrias wants to play you." },
      { title: "Challenge received", body: "Mustadio wants to play you." },
    ]);
    await context.close();
  });

  it("runs the map vote into a match card, and back to the roster with the chat kept", async () => {
    const { page, context } = await open();
    await welcomed(page);
    await say(page, mapChoice());
    await page.locator(".matchcard").getByText("Pick a map").waitFor();
    assert.match(await page.locator(".matchcard").innerText(), /against Agrias\s*20s/);
    await page
      .getByText("They've chosen. Their pick stays hidden until you've made yours.")
      .waitFor();
    await page.getByRole("button", { name: /Orbonne Monastery/ }).click();
    assert.deepEqual((await actions(page)).at(-1), { type: "pickMap", choice: 1 });
    assert.equal(
      await page.getByRole("button", { name: /Orbonne Monastery/ }).getAttribute("aria-pressed"),
      "false",
      "a pick shows only when the server echoes it",
    );
    await say(page, mapChoice({ yourPick: 1 }));
    await page.getByText("Both in — settling it now.").waitFor();
    assert.equal(
      await page.getByRole("button", { name: /Orbonne Monastery/ }).getAttribute("aria-pressed"),
      "true",
    );

    await say(page, {
      type: "match",
      role: "host",
      opponent: "Agrias",
      opponentId: 2,
      countdownMs: 0,
      map: { decided: "drawn", name: "Orbonne Monastery", size: "Small", format: "Standard" },
    });
    await page.locator(".matchcard").getByText("You're hosting").waitFor();
    // Text as written, before the style sheet's upper-casing of the banner label.
    const card = await page.locator(".matchcard").textContent();
    for (const text of [
      "Your map — no agreement, so it was drawn",
      "Orbonne Monastery",
      "Small · Standard rotation",
      "Go!",
      "Do this now:",
      "Tavern → Melee → Host Melee Battle",
      "Agrias joins as soon as your match is up.",
    ])
      assert.ok(card.includes(text), text);
    await page.getByRole("button", { name: "▸ Chat" }).click();
    await say(page, { type: "chat", nickname: "Agrias", text: "gl hf" });
    await mkdir(resultsDir, { recursive: true });
    await page.screenshot({ path: join(resultsDir, "lobby-match.png"), fullPage: true });
    await page.getByRole("button", { name: "Back to the lobby" }).click();
    await page.getByText("Back in the lobby.").waitFor();
    await page.getByText("Still talking to Agrias").waitFor();
    assert.deepEqual((await actions(page)).at(-1), { type: "endMatch" });
    await context.close();
  });

  it("counts down to Go with the page clock, and cancels a standby", async () => {
    const { page, context } = await open();
    await welcomed(page);
    await say(page, {
      type: "match",
      role: "join",
      opponent: "Agrias",
      opponentId: 2,
      countdownMs: 3000,
    });
    const count = page.locator(".matchcard__count");
    assert.equal(await count.innerText(), "3");
    assert.equal(await page.locator(".mapbanner").count(), 0, "no map, no banner");
    await page.getByText("Your opponent is told to host at the same moment.").waitFor();
    await page.clock.runFor(1000);
    assert.equal(await count.innerText(), "2");
    await page.clock.runFor(2000);
    assert.equal(await count.innerText(), "Go!");
    await page.getByRole("button", { name: "Try again" }).waitFor();

    await say(page, { type: "standby", opponent: "Agrias", message: `Hold on. ${hostile}` });
    await page.getByText("Don't join yet.").waitFor();
    await page.getByText(`Hold on. ${hostile}`).waitFor();
    await page.getByRole("button", { name: "Cancel and go back to the lobby" }).click();
    await page.getByText("Match called off.").waitFor();
    assert.deepEqual((await actions(page)).at(-1), { type: "endMatch" });
    await context.close();
  });

  it("chats: sends trimmed, shows lines as text and stars them out with the filter", async () => {
    const { page, context, errors } = await open();
    await welcomed(page);
    await say(page, { type: "standby", opponent: "Agrias", message: "Hold on." });
    await page.getByRole("button", { name: "▸ Chat" }).click();
    const message = page.getByLabel("Message");
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await message.fill("   ");
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await message.fill("  gg wp  ");
    await message.press("Enter");
    assert.equal(await message.inputValue(), "");
    assert.deepEqual((await actions(page)).at(-1), { type: "chat", text: "gg wp" });
    assert.equal(await page.locator(".chat__log").count(), 0, "shown only once echoed");

    await say(page, { type: "chat", mine: true, nickname: "Ramza", text: "gg wp" });
    const line = `<b>shit</b> ${hostile} that was shit`;
    await say(page, { type: "chat", nickname: "Agrias", text: line });
    // A line that comes while the log is open is drawn at the next frame, which the held clock
    // brings only when moved.
    const log = page.locator(".chat__log");
    await framesUntil(page, async () => (await log.getByText(line).count()) > 0);
    assert.equal(await log.innerText(), `You gg wp\nAgrias ${line}`);
    assert.equal(await log.locator("b, img").count(), 0);

    await page.getByRole("button", { name: "Filter" }).click();
    await page.getByRole("button", { name: "Unfilter" }).waitFor();
    assert.equal(await page.evaluate(() => window.__qvNative.state.chatFilter), true);
    assert.equal(
      await log.locator(".chat__line").nth(1).innerText(),
      `Agrias <b>shit</b> ${hostile} that was s***`,
    );

    await say(page, { type: "chatTooFast", retryInMs: 3000 });
    await page.getByText("That's a lot at once — you can send again in").waitFor();
    await message.fill("again");
    assert.equal(await page.getByRole("button", { name: "Send" }).isDisabled(), true);
    await page.clock.runFor(3250);
    await page.getByText("That's a lot at once").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "End chat" }).click();
    assert.deepEqual((await actions(page)).at(-1), { type: "endChat" });
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("a lost connection brings back the form with its reason", async () => {
    const { page, context } = await open();
    await welcomed(page);
    await emitEvent(page, "lobby:closed", null);
    await page.getByText("Lost connection to the lobby.").waitFor();
    await page.getByRole("button", { name: "Connect" }).waitFor();
    assert.equal(await page.locator(".players").count(), 0);
    await context.close();
  });

  it("stands the gates in front of everything, and the update card disconnects", async () => {
    const { page, context } = await open({
      config: { update: updateInfo({ saveResetPending: true }) },
    });
    await page.waitForFunction(() => window.__qvCalls.some((c) => c.name === "check_for_update"));
    await toLobby(page);
    await page.getByText("This patch needs your save data reset first").waitFor();
    assert.equal(await page.getByRole("button", { name: "Connect" }).count(), 0);
    await page.getByRole("button", { name: "Go to Update" }).click();
    await page.locator(".lobby").waitFor({ state: "detached" });
    assert.ok((await countCalls(page, "lobby_disconnect")) >= 1, "closing the view disconnects");
    await context.close();

    const second = await open();
    await toLobby(second.page);
    await second.page.getByRole("button", { name: "Connect" }).click();
    await say(second.page, { type: "updateRequired", required: "0.14.0" });
    await second.page.getByText("You're on an older build; it wants 0.14.0.").waitFor();
    assert.equal(await countCalls(second.page, "lobby_disconnect"), 1);
    await second.page.getByRole("button", { name: "Try connecting again" }).click();
    await second.page.getByRole("button", { name: "Connect" }).waitFor();
    assert.equal(
      await countCalls(second.page, "lobby_connect"),
      1,
      "it does not connect by itself",
    );
    await second.context.close();
  });

  it("leaving from the connect form disconnects", async () => {
    const { page, context } = await open();
    await toLobby(page);
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    assert.equal(await countCalls(page, "lobby_disconnect"), 1);
    await context.close();
  });

  it("reports presence: the game's state at once, and idle after 5 minutes without input", async () => {
    const { page, context } = await open({
      config: { game: { running: false, inSession: false } },
    });
    await welcomed(page);
    const statuses = async () => (await sent(page)).filter((m) => m.type === "status");
    await page.waitForFunction(() =>
      window.__qvCalls.some((c) => c.name === "lobby_send" && c.args.message.type === "status"),
    );
    assert.deepEqual(await statuses(page), [
      { type: "status", gameRunning: false, idle: false, inSession: false },
    ]);
    await page.clock.runFor(300_000);
    await page.clock.runFor(4000);
    assert.deepEqual((await statuses(page)).at(-1), {
      type: "status",
      gameRunning: false,
      idle: true,
      inSession: false,
    });
    await page.mouse.move(200, 200);
    await page.mouse.move(220, 240);
    await page.clock.runFor(4000);
    assert.deepEqual((await statuses(page)).at(-1), {
      type: "status",
      gameRunning: false,
      idle: false,
      inSession: false,
    });
    assert.ok((await sent(page)).some((m) => m.type === "ping"));
    await context.close();
  });

  it("launches the patched game from the tavern note", async () => {
    const { page, context } = await open();
    await welcomed(page);
    const note = page.locator(".tavernnote");
    assert.match(await note.innerText(), /Will launch: FFT WotL - Quorvale\.iso/);
    await note.getByRole("button", { name: "Launch FFT" }).click();
    await page
      .getByText("FFT is starting. Load your save and go to Tavern → Melee, then come back.")
      .waitFor();
    assert.deepEqual(await argsOf(page, "launch_ppsspp"), [{ isoPath: patchedIso }]);
    assert.equal(await note.getByRole("button", { name: "Starting FFT…" }).isDisabled(), true);
    await context.close();
  });

  it("shows the rules of the chosen format and keeps the fold open across formats", async () => {
    const { page, context } = await open();
    await welcomed(page);
    await page.getByRole("button", { name: "▸ Standard rules" }).click();
    await page.getByText("Melee settings").waitFor();
    await page.getByRole("combobox", { name: "Format" }).selectOption("rendezvous");
    await page.getByRole("button", { name: "▾ Rendezvous rules" }).waitFor();
    const body = await page.locator(".rulespanel__body").innerText();
    assert.match(body, /Cooperative — the host picks the mission in-game/);
    assert.match(body, /The Knight's Templar · 4 parts/);
    assert.equal(
      await page.locator(".rulespanel__body h3", { hasText: "Melee settings" }).count(),
      0,
    );
    assert.deepEqual((await actions(page)).at(-1), { type: "setFormat", format: "rendezvous" });
    await page.getByRole("link", { name: "Full Rendezvous ruleset" }).click();
    assert.deepEqual(await argsOf(page, "plugin:opener|open_url"), [
      { url: "https://quorvale.example/ruleset/rendezvous/" },
    ]);

    await mkdir(resultsDir, { recursive: true });
    await page.screenshot({ path: join(resultsDir, "lobby.png"), fullPage: true });
    await context.close();
  });
});
