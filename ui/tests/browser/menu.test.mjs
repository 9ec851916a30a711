// The menu in a real browser: the status list and its repairs, the launch button through the
// game poll and the launch latch, and a picture of the menu for a person to look at.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { calls, countCalls, openPage, resultsDir, withBrowser } from "./harness.mjs";
import { exe, patchedIso, patchedState, readyPpsspp, startTime, updateInfo } from "../fixtures.mjs";

describe("the menu", () => {
  const rig = withBrowser();

  const open = (options = {}) =>
    openPage(rig.browser, rig.url, { clock: { time: startTime }, ...options });
  const statusLines = async (page) =>
    (await page.locator(".statuses > li").allInnerTexts()).map((t) => t.trim());
  const row = (page, text) => page.locator(".statuses > li", { hasText: text });
  const launchButton = (page) => page.locator(".actions .btn--lg");
  const lastCall = async (page, name) => (await calls(page)).filter((c) => c.name === name).at(-1);

  it("shows every row open and no launch button before the first reload answers", async () => {
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: { get_state: () => new Promise(() => {}) },
    });
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    assert.deepEqual(await statusLines(page), [
      "Can't find the PPSSPP app locate it",
      "Online settings not applied",
      "Quorvale save data not installed",
      "Game not patched yet",
    ]);
    assert.equal(await page.locator(".statuses .ok").count(), 0);
    assert.equal(await launchButton(page).count(), 0);
    await context.close();
  });

  it("renames: focus, trim, Escape and a disabled Save", async () => {
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: { configure_ppsspp: () => [] },
    });
    const online = row(page, "Online settings applied");
    await online.getByText("Ramza").waitFor();
    await online.getByRole("button", { name: "change" }).click();

    const input = page.getByPlaceholder("Your online display name");
    const save = page.getByRole("button", { name: "Save", exact: true });
    assert.equal(await input.inputValue(), "Ramza");
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "INPUT");
    assert.equal(await input.getAttribute("maxlength"), "32");
    assert.equal(await save.isDisabled(), true, "the current nickname");
    assert.equal(await online.innerText(), "Online settings applied", "no nickname while open");
    await input.fill("   ");
    assert.equal(await save.isDisabled(), true, "blanks only");
    await input.fill("  Agrias  ");
    assert.equal(await save.isDisabled(), false);

    // Returning to the window leaves the name being typed alone.
    const gets = await countCalls(page, "get_state");
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.clock.runFor(100);
    assert.equal(await countCalls(page, "get_state"), gets);
    assert.equal(await input.inputValue(), "  Agrias  ");

    await input.press("Escape");
    assert.equal(await input.count(), 0);
    await online.getByRole("button", { name: "change" }).click();
    assert.equal(await input.inputValue(), "Ramza", "Escape put the field back");
    await page.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await input.count(), 0);

    await online.getByRole("button", { name: "change" }).click();
    await input.fill("  Agrias  ");
    await input.press("Enter");
    await page
      .getByText("You'll appear as Agrias. Reopen the Lobby for others to see the change.")
      .waitFor();
    assert.deepEqual((await lastCall(page, "configure_ppsspp")).args, { nickname: "Agrias" });
    assert.equal((await lastCall(page, "set_state")).args.next.nickname, "Agrias");
    assert.equal((await lastCall(page, "set_state")).args.next.patchedIso, patchedIso);
    assert.equal(await input.count(), 0, "the row closed");
    await context.close();
  });

  it("keeps the row open and stores nothing when a setting did not apply", async () => {
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: { configure_ppsspp: () => ["EnableAdhocServer"] },
    });
    await row(page, "Online settings applied").getByRole("button", { name: "change" }).click();
    const input = page.getByPlaceholder("Your online display name");
    await input.fill("Agrias");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByText("These settings didn't apply: EnableAdhocServer").waitFor();
    assert.equal(await input.inputValue(), "Agrias");
    assert.equal(await countCalls(page, "set_state"), 0);
    await context.close();
  });

  it("points the launcher at PPSSPP, and back to finding it automatically", async () => {
    const { page, context } = await open({
      handlers: {
        "plugin:dialog|open": () => window.__dialogAnswer ?? null,
        set_ppsspp_path: (args, native) => {
          native.ppsspp = {
            ...native.ppsspp,
            installed: args.path !== null,
            executable: args.path,
            executableChosen: args.path !== null,
          };
          return native.ppsspp;
        },
      },
    });
    const emulator = row(page, "PPSSPP app");
    await emulator.getByText("Can't find the PPSSPP app").waitFor();

    await emulator.getByRole("button", { name: "locate it" }).click();
    await page.clock.runFor(10);
    assert.equal(await countCalls(page, "set_ppsspp_path"), 0, "a cancelled dialog");
    assert.deepEqual((await lastCall(page, "plugin:dialog|open")).args, {
      directory: false,
      title: "Where is PPSSPP?",
      filters: [{ name: "PPSSPP", extensions: ["exe"] }],
      multiple: false,
    });

    await page.evaluate((path) => (window.__dialogAnswer = path), exe);
    await emulator.getByRole("button", { name: "locate it" }).click();
    await page.getByText("Got it — that's the PPSSPP the launcher will use from now on.").waitFor();
    assert.deepEqual((await lastCall(page, "set_ppsspp_path")).args, { path: exe });
    assert.deepEqual((await statusLines(page)).slice(0, 2), [
      "PPSSPP app found change · find it automatically",
      exe,
    ]);

    // Changing it again, the dialog starts where the chosen PPSSPP is.
    await page.evaluate(() => (window.__dialogAnswer = null));
    await emulator.getByRole("button", { name: "change" }).click();
    await page.clock.runFor(10);
    assert.equal((await lastCall(page, "plugin:dialog|open")).args.defaultPath, exe);

    await emulator.getByRole("button", { name: "find it automatically" }).click();
    await page.getByText("Back to finding PPSSPP automatically.").waitFor();
    assert.deepEqual((await lastCall(page, "set_ppsspp_path")).args, { path: null });
    assert.equal(await emulator.getByRole("button", { name: "find it automatically" }).count(), 0);
    await context.close();
  });

  it("the launch button follows the game poll and lets go after 20 s", async () => {
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: { launch_ppsspp: () => null },
    });
    const button = launchButton(page);
    await button.waitFor();
    const look = async () => [
      (await button.innerText()).trim(),
      await button.isDisabled(),
      await button.getAttribute("title"),
    ];
    assert.deepEqual(await look(), ["Launch FFT", false, null]);

    await button.click();
    assert.deepEqual(await look(), ["Starting FFT…", true, "FFT is opening."]);
    assert.deepEqual((await lastCall(page, "launch_ppsspp")).args, { isoPath: patchedIso });

    await page.evaluate(() => (window.__qvNative.game.running = true));
    await page.clock.runFor(4000);
    assert.deepEqual(await look(), [
      "FFT is already running",
      true,
      "Switch to the window that's already open — a second copy confuses the lobby.",
    ]);

    // PPSSPP closed: the next poll releases the button.
    await page.evaluate(() => (window.__qvNative.game.running = false));
    await page.clock.runFor(4000);
    assert.deepEqual(await look(), ["Launch FFT", false, null]);

    // A launch whose game never shows up.
    await button.click();
    await page.clock.runFor(19_900);
    assert.deepEqual((await look()).slice(0, 2), ["Starting FFT…", true]);
    await page.clock.runFor(100);
    assert.deepEqual(await look(), ["Launch FFT", false, null]);
    await context.close();
  });

  it("a failed launch shows why and releases the button at once", async () => {
    const notFound =
      "Couldn't find PPSSPP. If it's installed somewhere unusual, use \"Locate PPSSPP\" on the main screen to point the launcher at it.";
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: {
        launch_ppsspp: () => {
          throw window.__notFound;
        },
      },
    });
    await page.evaluate((text) => (window.__notFound = text), notFound);
    await launchButton(page).click();
    await page.getByRole("alert").getByText(notFound).waitFor();
    assert.equal((await launchButton(page).innerText()).trim(), "Launch FFT");
    assert.equal(await launchButton(page).isDisabled(), false);
    await context.close();
  });

  it("polls only while the menu is shown, and at once on coming back", async () => {
    const { page, context } = await open({ config: { ppsspp: readyPpsspp, state: patchedState } });
    await launchButton(page).waitFor();
    await page.clock.runFor(100);
    assert.equal(await countCalls(page, "game_state"), 1);
    await page.locator(".menuitem", { hasText: "Academy" }).click();
    await page.clock.runFor(12_000);
    assert.equal(await countCalls(page, "game_state"), 1);
    await page.getByRole("button", { name: "← Menu" }).click();
    await page.clock.runFor(100);
    assert.equal(await countCalls(page, "game_state"), 2);
    await context.close();
  });

  it("offers no launch without a patched game or with drifted settings", async () => {
    for (const config of [
      { ppsspp: readyPpsspp, state: { ...patchedState, patchedIso: null } },
      { ppsspp: { ...readyPpsspp, settingsDrift: ["EnableWlan"] }, state: patchedState },
    ]) {
      const { page, context } = await open({ config });
      await row(page, "save data").waitFor();
      await page.getByText("Quorvale save data installed").waitFor();
      assert.equal(await launchButton(page).count(), 0);
      await context.close();
    }
  });

  it("saves a picture of the menu at the window's size", async () => {
    const { page, context, errors } = await open({
      config: {
        ppsspp: { ...readyPpsspp, executableChosen: true },
        state: patchedState,
        update: updateInfo({ launcherUpdateAvailable: true, launcherLatestVersion: "0.14.0" }),
      },
    });
    await launchButton(page).waitFor();
    await page.getByText("Version 0.14.0 is available").waitFor();
    await mkdir(resultsDir, { recursive: true });
    // The window is 820 x 720; the picture holds the whole menu, scrolled part included.
    await page.screenshot({ path: join(resultsDir, "menu.png"), fullPage: true });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
