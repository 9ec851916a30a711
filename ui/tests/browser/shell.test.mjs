// The page shell in a real browser: start-up, reloads on focus, the update-check rhythm, the
// message lines, the busy block, the changelog and leaving.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { callNames, calls, countCalls, emitEvent, openPage, withBrowser } from "./harness.mjs";
import { accessibilityFaults } from "./accessibility.mjs";
import { readyPpsspp, startTime, updateInfo } from "../fixtures.mjs";

describe("the page shell", () => {
  const rig = withBrowser();

  const open = (options = {}) =>
    openPage(rig.browser, rig.url, { clock: { time: startTime }, ...options });
  const menuEntry = (page, title) =>
    page.locator(".menuitem", {
      has: page.locator("strong", { hasText: new RegExp(`^${title}$`) }),
    });
  const welcome = (page) => page.getByRole("heading", { name: "Welcome to the war table" });

  it("starts by reloading, asking the version, checking for updates and polling the game", async () => {
    const { page, context, errors } = await open({ config: { update: updateInfo() } });
    await welcome(page).waitFor();
    assert.equal(await page.title(), "Quorvale Launcher");
    assert.deepEqual((await callNames(page)).sort(), [
      "check_for_update",
      "game_state",
      "get_state",
      "list_save_backups",
      "plugin:app|version",
      "ppsspp_status",
    ]);
    assert.equal(await page.getByRole("button", { name: "v0.13.1" }).count(), 1);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("reloads once for one return to the window, and again for the next", async () => {
    const { page, context } = await open();
    await welcome(page).waitFor();
    assert.equal(await countCalls(page, "get_state"), 1);

    // One return fires the document's focus event and the shell's notification.
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await emitEvent(page, "window:focus-changed", true);
    await emitEvent(page, "window:focus-changed", false);
    await page.clock.runFor(100);
    assert.equal(await countCalls(page, "get_state"), 2);
    assert.equal(await countCalls(page, "ppsspp_status"), 2);
    assert.equal(await countCalls(page, "list_save_backups"), 2);

    await page.clock.runFor(1000);
    await emitEvent(page, "window:focus-changed", true);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.clock.runFor(100);
    assert.equal(await countCalls(page, "get_state"), 3);
    await context.close();
  });

  it("checks for updates unforced on going back to the menu, and every 30 minutes", async () => {
    const { page, context } = await open({ config: { update: updateInfo() } });
    await welcome(page).waitFor();
    assert.equal(await countCalls(page, "check_for_update"), 1);

    await menuEntry(page, "Update").click();
    await page.getByRole("button", { name: "← Menu" }).click();
    await welcome(page).waitFor();
    assert.equal(await countCalls(page, "check_for_update"), 1, "within 5 minutes: skipped");
    assert.equal(await countCalls(page, "get_state"), 2, "but the state is reloaded");

    await page.clock.runFor(30 * 60 * 1000 - 2000);
    assert.equal(await countCalls(page, "check_for_update"), 1);
    await page.clock.runFor(2000);
    assert.equal(await countCalls(page, "check_for_update"), 2, "the 30-minute tick");

    await menuEntry(page, "Reset").click();
    await page.getByRole("button", { name: "← Menu" }).click();
    await page.clock.runFor(10);
    assert.equal(await countCalls(page, "check_for_update"), 2);
    await context.close();
  });

  it("waits 5 minutes after a failed check, and shows nothing for it", async () => {
    const { page, context } = await open();
    await welcome(page).waitFor();
    assert.equal(await countCalls(page, "check_for_update"), 1);
    assert.equal(await page.getByRole("alert").count(), 0);

    await page.clock.runFor(4 * 60 * 1000);
    await menuEntry(page, "Update").click();
    await page.getByRole("button", { name: "← Menu" }).click();
    await page.clock.runFor(10);
    assert.equal(await countCalls(page, "check_for_update"), 1);

    await page.clock.runFor(60 * 1000);
    await menuEntry(page, "Update").click();
    await page.getByRole("button", { name: "← Menu" }).click();
    await page.clock.runFor(10);
    assert.equal(await countCalls(page, "check_for_update"), 2);
    await context.close();
  });

  it("offers a newer launcher until Not now, and again for another version", async () => {
    const { page, context } = await open({
      config: {
        update: updateInfo({ launcherUpdateAvailable: true, launcherLatestVersion: "0.14.0" }),
      },
    });
    const offer = page.getByText("Version 0.14.0 is available");
    await offer.waitFor();
    await page.getByRole("button", { name: "Not now" }).click();
    assert.equal(await offer.count(), 0);

    await page.clock.runFor(30 * 60 * 1000);
    assert.equal(await countCalls(page, "check_for_update"), 2);
    assert.equal(await offer.count(), 0, "the dismissed version stays hidden");

    await page.evaluate(() => {
      window.__qvNative.update = {
        ...window.__qvNative.update,
        launcherLatestVersion: "0.15.0",
      };
    });
    await page.clock.runFor(30 * 60 * 1000);
    await page.getByText("Version 0.15.0 is available").waitFor();
    await context.close();
  });

  it("shows a failure's markup as text, keeps its line breaks and puts it before a notice", async () => {
    const failure = 'Could not read <b>state</b>\n<img src=x onerror="window.__hit=1">';
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp },
      handlers: {
        set_ppsspp_path: (args, native) => {
          if (args.path !== null) throw "There's no file at <i>C:\\x</i>.";
          return { ...native.ppsspp, executableChosen: true };
        },
        "plugin:dialog|open": () => "C:\\x",
      },
    });
    await welcome(page).waitFor();

    // A notice alone shows.
    await page.evaluate(() => (window.__qvNative.ppsspp.executableChosen = true));
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByRole("button", { name: "find it automatically" }).click();
    const notice = page.getByRole("status");
    assert.equal((await notice.innerText()).trim(), "Back to finding PPSSPP automatically.");

    // A failure with the notice still set: only the error line shows.
    await page.getByRole("button", { name: "change", exact: true }).first().click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.match(await alert.innerText(), /There's no file at <i>C:\\x<\/i>\./);
    assert.equal(await page.getByRole("status").count(), 0);
    assert.equal(await alert.locator("i").count(), 0);

    // A reload that fails: its text as it came, line break included.
    await page.evaluate((text) => {
      window.__qvFailure = text;
    }, failure);
    await page.evaluate(() => {
      const original = window.__QV__.invoke;
      window.__QV__.invoke = (name, args) =>
        name === "get_state" ? Promise.reject(window.__qvFailure) : original(name, args);
    });
    await page.clock.runFor(1000);
    await page.evaluate(() => window.dispatchEvent(new Event("focus")));
    await page.getByText("Could not read <b>state</b>").waitFor();
    const text = await alert.innerText();
    assert.ok(text.includes("That didn't work."));
    assert.ok(text.includes('Could not read <b>state</b>\n<img src=x onerror="window.__hit=1">'));
    assert.ok(text.includes("“Blame yourself, or God.”"));
    assert.equal(await alert.locator("b, img").count(), 0);
    assert.equal(await page.evaluate(() => window.__hit), undefined);
    await context.close();
  });

  it("shows the busy text at once and the flavour line only after 1.6 s", async () => {
    const { page, context } = await open({
      config: { ppsspp: readyPpsspp },
      handlers: {
        configure_ppsspp: () => new Promise((resolve) => (window.__finishConfigure = resolve)),
      },
    });
    await welcome(page).waitFor();
    await page.getByRole("button", { name: "change", exact: true }).nth(1).click();
    await page.getByRole("textbox").fill("Agrias");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByText("Saving your name…").waitFor();
    assert.equal(await welcome(page).count(), 0, "no screen while busy");
    assert.ok(await page.getByRole("button", { name: "v0.13.1" }).isVisible());
    const flavor = page.locator(".flavor");
    assert.equal(await flavor.innerText(), "");
    assert.equal(await page.locator(".spinner").count(), 1);

    await page.clock.runFor(1599);
    assert.equal(await flavor.innerText(), "");
    await page.clock.runFor(1);
    const first = await flavor.innerText();
    assert.match(first, /…$/);
    await page.clock.runFor(2800);
    const second = await flavor.innerText();
    assert.match(second, /…$/);
    assert.notEqual(second, first);

    // The changelog works while busy. The rig prefers reduced motion: the overlay shows at once
    // while the spinner still turns.
    await page.getByRole("button", { name: "v0.13.1" }).click();
    await page.getByRole("dialog", { name: "What's changed" }).waitFor();
    const animation = (selector) =>
      page.locator(selector).evaluate((el) => getComputedStyle(el).animationName);
    assert.equal(await animation(".overlay"), "none");
    assert.equal(await animation(".spinner"), "spin");
    await page.keyboard.press("Escape");

    await page.evaluate(() => window.__finishConfigure([]));
    await page.getByText("You'll appear as Agrias.", { exact: false }).waitFor();
    assert.equal(await page.locator(".scanning").count(), 0);
    await context.close();
  });

  it("the changelog: every release, the running one marked, four ways to close it", async () => {
    const { page, context } = await open();
    const dialog = page.getByRole("dialog", { name: "What's changed" });
    const openIt = async () => {
      await page.getByRole("button", { name: "v0.13.1" }).click();
      await dialog.waitFor();
    };
    const closed = async () => assert.equal(await dialog.count(), 0);

    await openIt();
    assert.equal(await dialog.locator(".changelog__release").count(), 18);
    assert.equal(await dialog.locator(".changelog__notes li").count(), 64);
    const pill = dialog.getByText("you're on this one");
    assert.equal(await pill.count(), 1);
    assert.match(
      await dialog.locator(".changelog__release").first().innerText(),
      /^0\.13\.1 you're on this one/,
    );

    // A click inside the panel leaves it open.
    await dialog.locator(".changelog__notes li").first().click();
    await dialog.getByRole("heading", { name: /^0\.9\.5/ }).click();
    assert.equal(await dialog.count(), 1);

    await page.keyboard.press("Escape");
    await closed();
    await openIt();
    await dialog.click({ position: { x: 5, y: 300 } });
    await closed();
    // Both ways to close by a button belong to the dialog: the cross first, then "Close".
    const closeButtons = dialog.getByRole("button", { name: "Close", exact: true });
    await openIt();
    assert.equal(await closeButtons.count(), 2);
    assert.equal(await closeButtons.first().innerText(), "✕");
    await closeButtons.first().click();
    await closed();
    await openIt();
    await closeButtons.last().click();
    await closed();

    // Escape does nothing once it is closed, and the screen underneath never changed.
    await page.keyboard.press("Escape");
    await welcome(page).waitFor();
    await context.close();
  });

  it("the changelog holds the keyboard: focus goes in, Tab stays in, and comes back on closing", async () => {
    const { page, context } = await open();
    const version = page.getByRole("button", { name: "v0.13.1" });
    const dialog = page.getByRole("dialog", { name: "What's changed" });
    await welcome(page).waitFor();
    // What has focus, and whether it belongs to the dialog.
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        const inside = el?.closest('[role="dialog"]') !== null;
        return { inside, what: `${el?.tagName} ${el?.className} ${el?.textContent?.slice(0, 12)}` };
      });
    const openByKeyboard = async () => {
      await version.focus();
      await page.keyboard.press("Enter");
      await dialog.waitFor();
    };

    await openByKeyboard();
    assert.equal((await focused()).inside, true, (await focused()).what);
    assert.deepEqual(await accessibilityFaults(page), []);

    // Tab and Shift+Tab walk the overlay's controls round and round, never the screen beneath.
    for (const key of ["Tab", "Shift+Tab"]) {
      const seen = [];
      for (let i = 0; i < 7; i++) {
        await page.keyboard.press(key);
        const now = await focused();
        assert.equal(now.inside, true, `${key} ${i}: ${now.what}`);
        seen.push(now.what);
      }
      const controls = new Set(seen);
      assert.equal(controls.size, 3, [...controls].join(" | "));
      assert.equal(seen[3], seen[0], `${key} comes round again`);
    }
    // Everything beneath is inert while the dialog is open.
    assert.deepEqual(
      await page.evaluate(() =>
        ["header", "main", "footer"].map((tag) => document.querySelector(tag).inert),
      ),
      [true, true, true],
    );

    // Shift+Tab as WebKitGTK delivers it (GTK's ISO_Left_Tab): no key name, the Tab key's code
    // and key code. It goes back round the same controls as Shift+Tab does.
    const webKitShiftTab = () =>
      page.evaluate(() => {
        const event = new KeyboardEvent("keydown", {
          key: "Unidentified",
          code: "Tab",
          shiftKey: true,
          bubbles: true,
          cancelable: true,
        });
        Object.defineProperty(event, "keyCode", { value: 9 });
        (document.activeElement ?? document.body).dispatchEvent(event);
        return event.defaultPrevented;
      });
    const backwards = [];
    for (let i = 0; i < 7; i++) {
      assert.equal(await webKitShiftTab(), true, "the dialog takes the key");
      const now = await focused();
      assert.equal(now.inside, true, `WebKit's Shift+Tab ${i}: ${now.what}`);
      backwards.push(now.what);
    }
    assert.equal(new Set(backwards).size, 3, backwards.join(" | "));
    assert.equal(backwards[3], backwards[0]);

    // Each of the four ways to close gives focus back to the version button.
    const ways = [
      ["Escape", () => page.keyboard.press("Escape")],
      [
        "the cross",
        () => dialog.getByRole("button", { name: "Close", exact: true }).first().click(),
      ],
      [
        "the Close button",
        () => dialog.getByRole("button", { name: "Close", exact: true }).last().click(),
      ],
      ["a backdrop click", () => dialog.click({ position: { x: 5, y: 300 } })],
    ];
    for (const [way, close] of ways) {
      if ((await dialog.count()) === 0) await openByKeyboard();
      await close();
      await dialog.waitFor({ state: "detached" });
      assert.equal(await version.evaluate((el) => el === document.activeElement), true, way);
    }
    // Opened by a click as well.
    await version.click();
    await dialog.waitFor();
    assert.equal((await focused()).inside, true);
    await page.keyboard.press("Escape");
    assert.equal(await version.evaluate((el) => el === document.activeElement), true);
    await context.close();
  });

  it("marks no release while the version is unknown or not in the list", async () => {
    for (const [version, label] of [
      [null, "v—"],
      ["0.99.0", "v0.99.0"],
    ]) {
      const { page, context } = await open({ config: { version } });
      await page.getByRole("button", { name: label }).click();
      await page.getByRole("dialog", { name: "What's changed" }).waitFor();
      assert.equal(await page.getByText("you're on this one").count(), 0);
      await context.close();
    }
  });

  it("every entry opens its screen at the top; Lobby Activity loads the statistics", async () => {
    const { page, context } = await open({
      handlers: { fetch_stats: () => '{"now":{"online":3}}' },
    });
    await welcome(page).waitFor();
    for (const title of [
      "Install",
      "Update",
      "Reset",
      "The Vizur Papers",
      "Academy",
      "Lobby Activity",
      "Lobby",
    ]) {
      await page.evaluate(() => window.scrollTo(0, 400));
      await menuEntry(page, title).click();
      await page.getByRole("button", { name: "← Menu" }).waitFor();
      assert.equal(await welcome(page).count(), 0, title);
      assert.equal(await page.evaluate(() => window.scrollY), 0, title);
      await page.getByRole("button", { name: "← Menu" }).click();
      await welcome(page).waitFor();
    }
    assert.equal(await countCalls(page, "fetch_stats"), 1);
    await context.close();
  });

  it("focus follows the screen: each screen's heading on the way in, the entry on the way back", async () => {
    const { page, context } = await open({
      handlers: { fetch_stats: () => '{"now":{"online":3}}' },
    });
    await welcome(page).waitFor();
    // The first screen leaves focus where the page starts, for a screen reader to read it all.
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
    // What has focus: its role (a heading, or a control by its tag) and its text.
    const focused = () =>
      page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return "nothing";
        const kind = /^H\d$/.test(el.tagName) ? "heading" : el.tagName.toLowerCase();
        return `${kind}: ${el.querySelector("strong")?.textContent ?? el.textContent}`;
      });
    // Back to the menu by the keyboard: the header's "← Menu" is the control just before the
    // heading, or the screen's own Escape.
    const byMenuButton = async () => {
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(), "button: ← Menu");
      await page.keyboard.press("Enter");
    };
    const byEscape = () => page.keyboard.press("Escape");
    const table = [
      ["Install", "Find your copy of the game", byMenuButton],
      ["Update", "Update to the latest patch", byMenuButton],
      ["Reset", "Save data", byMenuButton],
      ["The Vizur Papers", "The Vizur Papers", byEscape],
      ["Academy", "Academy", byMenuButton],
      ["Lobby Activity", "Lobby Activity", byMenuButton],
      ["Lobby", "Lobby", byMenuButton],
    ];
    for (const [entry, heading, back] of table) {
      await menuEntry(page, entry).focus();
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { name: heading, exact: true }).waitFor();
      assert.equal(await focused(), `heading: ${heading}`, entry);
      // The heading is no control: it draws no focus ring.
      assert.equal(
        await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle),
        "none",
        entry,
      );
      await back();
      await welcome(page).waitFor();
      assert.equal(await focused(), `button: ${entry}`, `back from ${entry}`);
    }

    // Opened by a click and left by the header's button clicked: the same.
    await menuEntry(page, "Reset").click();
    await page.getByRole("heading", { name: "Save data" }).waitFor();
    assert.equal(await focused(), "heading: Save data");
    await page.getByRole("button", { name: "← Menu" }).click();
    await welcome(page).waitFor();
    assert.equal(await focused(), "button: Reset");
    await context.close();
  });

  it("a screen that comes back after a flow leaves focus in the open changelog", async () => {
    const { page, context } = await open({
      handlers: { scan_for_isos: () => new Promise((resolve) => (window.__finishScan = resolve)) },
    });
    await welcome(page).waitFor();
    await menuEntry(page, "Install").click();
    await page.getByRole("button", { name: /Look for it automatically/ }).click();
    await page.getByText("Looking through your Documents", { exact: false }).waitFor();
    await page.getByRole("button", { name: "v0.13.1" }).click();
    const dialog = page.getByRole("dialog", { name: "What's changed" });
    await dialog.waitFor();
    await page.keyboard.press("Tab");
    await page.evaluate(() => window.__finishScan([]));
    await page.getByRole("heading", { name: "Find your copy of the game" }).waitFor();
    assert.equal(
      await page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null),
      true,
    );
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement?.textContent),
      "v0.13.1",
      "focus back on the version button",
    );
    await context.close();
  });

  it("Exit asks the program to quit without waiting for a reply", async () => {
    const { page, context } = await open({
      handlers: { quit_app: () => new Promise(() => {}) },
    });
    await welcome(page).waitFor();
    await menuEntry(page, "Exit").click();
    await page.clock.runFor(10);
    const quits = (await calls(page)).filter((c) => c.name === "quit_app");
    assert.deepEqual(quits, [{ name: "quit_app", args: {} }]);
    await context.close();
  });
});
