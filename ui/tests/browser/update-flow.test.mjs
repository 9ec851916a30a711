import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { withBrowser } from "./harness.mjs";
import { cleanIso, modifiedIso, world } from "./flow-native.mjs";
import { startTime } from "../fixtures.mjs";
import {
  callsOf,
  forgetCalls,
  heading,
  lines,
  openEntry,
  openWorld,
  press,
  settled,
} from "./flow-helpers.mjs";

const onFile = { cleanIso: cleanIso.path, patchVersion: "2.0" };
const release = (over) => ({
  release: { version: "2.1", label: "2.1 Beta", md5: "m", launcher: null, ...over },
});

describe("the update flows", () => {
  const rig = withBrowser();

  it("without a clean copy on file offers only Go to Install", async () => {
    const { page, context } = await openWorld(rig, { data: world() });
    await openEntry(page, "Update");
    const panel = await page.locator(".panel").innerText();
    assert.match(
      panel,
      /No original copy on file yet\. Run Install once and we'll remember where your clean game lives, so future updates only need the new patch\./,
    );
    assert.deepEqual(await page.locator(".panel button").allInnerTexts(), ["Go to Install"]);
    await press(page, "Go to Install");
    assert.equal(await heading(page), "Find your copy of the game");
    await context.close();
  });

  // What the screen shows for each update status (the check's answer at start).
  const variants = [
    {
      name: "no status yet",
      data: world({
        failures: { check_for_update: "The Quorvale's release server couldn't be reached." },
      }),
      shows: [
        /Clean copy on file\s*\/home\/player\/Documents\/fft\.iso/,
        /Installed version\s*2\.0/,
      ],
      hides: [/is available/, /latest version/, /resets your save data/, /What's in/],
    },
    {
      name: "an update available with notes",
      data: world(release({ notes: ["Faster menus"], notesUrl: "https://quorvale.example/notes" })),
      shows: [/Version 2\.1 Beta is available\s*You have 2\.0\./, /▸ What's in 2\.1 Beta/],
      hides: [/resets your save data/, /Faster menus/],
    },
    {
      name: "the latest installed, with a pending reset",
      state: { patchVersion: "2.1 Beta" },
      data: world(release({ requireSaveReset: true })),
      shows: [
        /Status\s*You're on the latest version \(2\.1 Beta\)\./,
        /This patch resets your save data\s*Version 2\.1 Beta changed the save data/,
      ],
      hides: [/is available/, /What's in/],
    },
    {
      name: "notes with an address that is not a web page",
      data: world(release({ notesUrl: "javascript:alert(1)" })),
      shows: [/is available/],
      hides: [/What's in/],
    },
  ];
  for (const v of variants) {
    it(`shows ${v.name}`, async () => {
      const { page, context } = await openWorld(rig, {
        state: { ...onFile, ...v.state },
        data: v.data,
      });
      await openEntry(page, "Update");
      const panel = await page.locator(".panel").innerText();
      for (const re of v.shows) assert.match(panel, re);
      for (const re of v.hides) assert.doesNotMatch(panel, re);
      assert.deepEqual(await page.locator(".panel > .actions button").allInnerTexts(), [
        "Check for updates",
        "Update now",
      ]);
      await context.close();
    });
  }

  it("folds the notes out and opens only web addresses", async () => {
    const cases = [
      [["Faster menus", "New maps"], "https://quorvale.example/notes/2.1", true],
      [["Faster menus", "New maps"], "file:///etc/passwd", false],
      [[], "https://quorvale.example/notes/2.1", true],
    ];
    for (const [notes, notesUrl, opens] of cases) {
      const { page, context } = await openWorld(rig, {
        state: onFile,
        data: world(release({ notes, notesUrl })),
      });
      await openEntry(page, "Update");
      const toggle = page.locator(".rulespanel__toggle");
      assert.equal(await toggle.getAttribute("aria-expanded"), "false");
      assert.equal(await page.locator(".rulespanel__body").count(), 0);
      await toggle.click();
      assert.equal(await toggle.innerText(), "▾ What's in 2.1 Beta");
      assert.equal(await toggle.getAttribute("aria-expanded"), "true");
      assert.deepEqual(await page.locator(".rulespanel li").allInnerTexts(), notes);
      const link = page.getByText("Full patch changelog");
      if (opens) {
        await link.click();
        assert.deepEqual(
          (await callsOf(page, "plugin:opener|open_url")).map((c) => c.args),
          [{ url: notesUrl }],
        );
        assert.equal(page.url(), rig.url, "the page itself never navigates");
      } else {
        assert.equal(await link.count(), 0);
        assert.deepEqual(await callsOf(page, "plugin:opener|open_url"), []);
      }
      // The fold-out keeps its position for the rest of the run.
      await page.getByRole("button", { name: "← Menu" }).click();
      await openEntry(page, "Update");
      assert.equal(await toggle.getAttribute("aria-expanded"), "true");
      await context.close();
    }
  });

  it("Check for updates shows its failure and keeps the earlier status", async () => {
    const { page, context } = await openWorld(rig, { state: onFile, data: world(release({})) });
    await openEntry(page, "Update");
    await page.evaluate(
      () =>
        (window.__qvNative.data.failures = {
          check_for_update: "The Quorvale's release server couldn't be reached.",
        }),
    );
    await press(page, "Check for updates");
    assert.match((await lines(page)).error, /couldn't be reached/);
    assert.match(await page.locator(".panel").innerText(), /Version 2\.1 Beta is available/);
    await page.evaluate(() => {
      window.__qvNative.data.failures = {};
      window.__qvNative.state.patchVersion = "2.1 Beta";
    });
    await press(page, "Check for updates");
    assert.equal((await lines(page)).error, null);
    assert.match(await page.locator(".panel").innerText(), /You're on the latest version/);
    await context.close();
  });

  it("Update now re-checks the clean copy and opens the install screen", async () => {
    for (const [image, step, error] of [
      [cleanIso, "Apply the Quorvale patch", null],
      [modifiedIso, "Find your copy of the game", modifiedIso.message],
    ]) {
      const { page, context } = await openWorld(rig, {
        state: { ...onFile, cleanIso: image.path },
        data: world(release({})),
      });
      await openEntry(page, "Update");
      await press(page, "Update now");
      assert.deepEqual(
        (await callsOf(page, "verify_iso")).map((c) => c.args),
        [{ path: image.path }],
      );
      assert.equal(await heading(page), step);
      assert.equal((await lines(page)).error?.includes(error), error ? true : undefined);
      if (error) {
        // No search or pick ran in this run, so the step shows its two choices.
        assert.equal(await page.locator(".candidate").count(), 0);
        assert.equal(await page.locator(".menuitem").count(), 2);
      }
      await context.close();
    }
  });

  it("after a search, a modified copy on file becomes the whole candidate list", async () => {
    const { page, context } = await openWorld(rig, {
      state: { ...onFile, cleanIso: modifiedIso.path },
      data: world(),
    });
    await openEntry(page, "Install");
    await openEntry(page, "Look for it automatically");
    assert.equal(await page.locator(".candidate").count(), 2);
    await page.getByRole("button", { name: "← Menu" }).click();
    await openEntry(page, "Update");
    await press(page, "Update now");
    assert.deepEqual(await page.locator(".candidate .candidate__name").allInnerTexts(), [
      "fft-old.iso Already modified",
    ]);
    assert.equal(
      await page.locator(".lede").first().innerText(),
      "Found some files, but none of them are an unmodified copy.",
    );
    await context.close();
  });

  it("a refused save reset pauses the update and touches nothing", async () => {
    const { page, context } = await openWorld(rig, {
      state: onFile,
      data: world({ ...release({ requireSaveReset: true }), confirm: "Pause updating" }),
    });
    await openEntry(page, "Update");
    await forgetCalls(page);
    await press(page, "Update now");
    const [dialog] = await callsOf(page);
    assert.deepEqual(dialog, {
      name: "plugin:dialog|message",
      args: {
        message:
          "The latest patch requires a forced reset of your save data due to changes.\n\nTake note of any teams ahead of time before continuing.\n\nProceed with resetting and updating the Quorvale save data?",
        title: "This patch resets your save data",
        kind: "warning",
        okLabel: "Proceed",
        cancelLabel: "Pause updating",
      },
    });
    assert.equal((await callsOf(page)).length, 1);
    assert.deepEqual(await lines(page), {
      error: null,
      notice: "Update paused. Your teams are untouched — come back when you've noted them down.",
    });
    assert.equal(await heading(page), "Update to the latest patch");
    await context.close();
  });

  it("a paused update that goes ahead drops the paused notice through the patch", async () => {
    const { page, context } = await openWorld(rig, {
      state: onFile,
      data: world({ ...release({ requireSaveReset: true }), confirm: "Pause updating" }),
    });
    await openEntry(page, "Update");
    await press(page, "Update now");
    assert.match((await lines(page)).notice, /^Update paused\./);
    await page.evaluate(() => (window.__qvNative.data.confirm = "Proceed"));
    await press(page, "Update now");
    assert.equal(await heading(page), "Apply the Quorvale patch");
    assert.deepEqual(await lines(page), { error: null, notice: null });
    await press(page, "Get the latest patch");
    await press(page, "Patch my game");
    assert.equal(await heading(page), "Set up PPSSPP for online play");
    assert.deepEqual(await lines(page), { error: null, notice: null });
    assert.equal((await callsOf(page, "install_savedata")).length, 1);
    await context.close();
  });

  it("updates the launcher from the menu's offer, keeping the offer when it fails", async () => {
    // The page waits 400 ms between "Installing" and starting the installer. With its clock held,
    // that text stays until the test moves the clock, however slowly the machine looks for it.
    const { page, context } = await openWorld(rig, {
      data: world(release({ launcher: "0.14.0" })),
      clock: { time: startTime },
    });
    const offer = page.locator(".alert--warn", { hasText: "Version 0.14.0 is available" });
    await offer.waitFor();
    const installing = "Installing. The launcher will close and reopen by itself.";
    const installerStartDelay = 400;
    const attempt = async (failures) => {
      await page.evaluate((f) => (window.__qvNative.data.failures = f), failures);
      await forgetCalls(page);
      await offer.getByRole("button", { name: "Update now" }).click();
    };
    const updateCalls = async () =>
      (await callsOf(page, "download_launcher_update", "apply_launcher_update")).map((c) => [
        c.name,
        c.args,
      ]);

    await attempt({
      download_launcher_update: "You're already on 0.14.0; the published version is 0.14.0.",
    });
    await settled(page);
    assert.deepEqual(await updateCalls(), [["download_launcher_update", {}]]);
    assert.match((await lines(page)).error, /You're already on 0\.14\.0/);
    assert.equal(await offer.count(), 1);

    await attempt({
      apply_launcher_update:
        "Downloaded the update but couldn't start it: Permission denied (os error 13)",
    });
    await page.getByText(installing).waitFor();
    await page.clock.runFor(installerStartDelay);
    await settled(page);
    assert.deepEqual(await updateCalls(), [
      ["download_launcher_update", {}],
      ["apply_launcher_update", { installer: "/data/downloads/setup_0.14.0.exe" }],
    ]);
    assert.match((await lines(page)).error, /couldn't start it: Permission denied/);
    assert.equal(await offer.count(), 1);

    await attempt({});
    await page.getByText(installing).waitFor();
    await page.clock.runFor(installerStartDelay);
    await page.waitForFunction(() => window.__qvNative.exited === true);
    assert.equal(
      await page.locator(".scanning").count(),
      1,
      "the busy text stays while the program ends",
    );
    await context.close();
  });
});
