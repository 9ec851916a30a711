import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { withBrowser } from "./harness.mjs";
import { cleanIso, modifiedIso, publishedPackage, world } from "./flow-native.mjs";
import { lostPpsspp } from "../fixtures.mjs";
import {
  callsOf,
  forgetCalls,
  heading,
  lines,
  nativeState,
  openEntry,
  openWorld,
  press,
} from "./flow-helpers.mjs";

const patched = "/home/player/Documents/Quorvale/FFT WotL - Quorvale.iso";
const savedState = {
  packageDir: "/data/packages/v2.0",
  patchVersion: "2.0",
  ppssppExe: "/opt/p.exe",
};

describe("the install flow", () => {
  const rig = withBrowser();

  /** Opens the step "patch" on the clean copy, with the package or a hand-picked patch. */
  async function atPatchStep(data, source) {
    const opened = await openWorld(rig, {
      state: savedState,
      data: { ...data, picks: [cleanIso.path, "/home/player/mine.ppf"] },
    });
    const { page } = opened;
    await openEntry(page, "Install");
    await openEntry(page, "I'll pick the file myself");
    assert.equal(await heading(page), "Apply the Quorvale patch");
    await press(
      page,
      source === "package" ? "Get the latest patch" : "Or choose a .ppf file myself…",
    );
    await forgetCalls(page);
    return opened;
  }

  // The save-data part of patching, case by case: where the patch came from, whether the
  // published patch still owes a save reset, what check_savedata says and what the player
  // answers. `calls` are the commands of the save-data part and the write, in order.
  const pending = {
    release: { version: "2.1", label: "2.1 Beta", md5: "m", requireSaveReset: true },
  };
  const matrix = [
    {
      name: "package, nothing installed",
      source: "package",
      data: { savedata: "notInstalled" },
      calls: ["check_savedata", "install_savedata", "set_state"],
    },
    {
      name: "package, save unchanged",
      source: "package",
      data: { savedata: "matchesPackage" },
      calls: ["check_savedata", "install_savedata", "set_state"],
    },
    {
      name: "package, check fails",
      source: "package",
      data: { savedata: "fail" },
      calls: ["check_savedata", "install_savedata", "set_state"],
    },
    {
      name: "package, local changes, Ok",
      source: "package",
      data: { savedata: "hasLocalChanges", confirm: "Ok" },
      calls: ["check_savedata", "plugin:dialog|message", "install_savedata", "set_state"],
    },
    {
      name: "package, local changes, Cancel",
      source: "package",
      data: { savedata: "hasLocalChanges", confirm: "Cancel" },
      calls: ["check_savedata", "plugin:dialog|message", "set_state"],
      notice: "Your game is patched. Save data was left alone, as you asked.",
    },
    {
      name: "package, reset pending, local changes",
      source: "package",
      data: { ...pending, savedata: "hasLocalChanges", confirm: "Cancel" },
      calls: ["install_savedata", "record_save_reset", "set_state"],
      resetFor: "2.1",
    },
    {
      name: "package, reset pending, nothing installed",
      source: "package",
      data: { ...pending, savedata: "notInstalled" },
      calls: ["install_savedata", "record_save_reset", "set_state"],
      resetFor: "2.1",
    },
    {
      name: "package, reset pending, install fails",
      source: "package",
      data: {
        ...pending,
        failures: { install_savedata: "Save data did not copy correctly (missing: PIC1.PNG)." },
      },
      calls: ["install_savedata", "set_state"],
      error:
        "Game patched, but save data didn't install: Save data did not copy correctly (missing: PIC1.PNG).",
    },
    {
      name: "package, reset pending, record fails",
      source: "package",
      data: {
        ...pending,
        failures: {
          record_save_reset: "Could not save settings: Disk quota exceeded (os error 122)",
        },
      },
      calls: ["install_savedata", "record_save_reset", "set_state"],
      error:
        "Game patched, but save data didn't install: Could not save settings: Disk quota exceeded (os error 122)",
    },
    {
      name: "hand-picked patch",
      source: "picked",
      data: { savedata: "hasLocalChanges" },
      calls: ["set_state"],
    },
    {
      name: "hand-picked patch, reset pending",
      source: "picked",
      data: { ...pending, savedata: "notInstalled" },
      calls: ["set_state"],
    },
  ];

  for (const c of matrix) {
    it(`patches: ${c.name}`, async () => {
      const { page, context, errors } = await atPatchStep(world(c.data), c.source);
      await press(page, "Patch my game");

      const [patch] = await callsOf(page, "patch_game");
      assert.deepEqual(patch.args, {
        isoPath: cleanIso.path,
        ppfPath: c.source === "package" ? publishedPackage.ppfPath : "/home/player/mine.ppf",
        outPath: patched,
        expectedMd5: c.source === "package" ? publishedPackage.patchedIsoMd5 : null,
      });
      const steps = await callsOf(
        page,
        "check_savedata",
        "plugin:dialog|message",
        "install_savedata",
        "record_save_reset",
        "set_state",
      );
      assert.deepEqual(
        steps.map((s) => s.name),
        c.calls,
      );
      if (c.calls.includes("install_savedata"))
        assert.deepEqual(steps.find((s) => s.name === "install_savedata").args, {
          sourceSavedata: publishedPackage.savedataDir,
        });
      if (c.calls.includes("record_save_reset"))
        assert.deepEqual(steps.find((s) => s.name === "record_save_reset").args, {
          version: "2.1",
        });
      if (c.calls.includes("plugin:dialog|message")) {
        const dialog = steps.find((s) => s.name === "plugin:dialog|message").args;
        assert.equal(dialog.title, "This will delete your teams");
        assert.equal(dialog.kind, "warning");
        assert.equal(dialog.okLabel, undefined);
      }

      assert.deepEqual(await nativeState(page), {
        ...(await nativeState(page)),
        cleanIso: cleanIso.path,
        patchedIso: patched,
        patchVersion: c.source === "package" ? "2.1 Beta" : "My own patch",
        packageDir: c.source === "package" ? publishedPackage.packageDir : savedState.packageDir,
        saveResetFor: c.resetFor ?? null,
        ppssppExe: "/opt/p.exe",
      });
      assert.deepEqual(await lines(page), { error: c.error ?? null, notice: c.notice ?? null });
      assert.equal(await heading(page), "Set up PPSSPP for online play");
      const after = await callsOf(page, "set_state", "check_for_update");
      assert.equal(after.at(-1).name, "check_for_update", "a forced check follows the write");
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  it("stays on the step patch when patching fails", async () => {
    const refused = "/home/player/Documents/Quorvale/FFT WotL - Quorvale.iso already exists.";
    const { page, context } = await atPatchStep(
      world({ failures: { patch_game: refused } }),
      "package",
    );
    await press(page, "Patch my game");
    assert.equal(await heading(page), "Apply the Quorvale patch");
    assert.match((await lines(page)).error, /already exists\./);
    assert.deepEqual(await callsOf(page, "set_state", "install_savedata"), []);
    await context.close();
  });

  it("after a pending reset is recorded, the forced check reports none", async () => {
    const data = world({
      release: { version: "2.1", label: "2.1 Beta", md5: "m", requireSaveReset: true },
    });
    const { page, context } = await atPatchStep(data, "package");
    await press(page, "Patch my game");
    await press(page, "Finish");
    await openEntry(page, "Update");
    assert.equal(await page.getByText("This patch resets your save data").count(), 0);
    assert.match(
      await page.locator(".panel").innerText(),
      /You're on the latest version \(2\.1 Beta\)\./,
    );
    await context.close();
  });

  describe("finding the game", () => {
    const ledes = [
      [
        "a search finding a clean copy",
        { scan: [modifiedIso, cleanIso] },
        "Look for it automatically",
        "Found it. Pick the copy you'd like to use.",
      ],
      [
        "a search finding only a modified copy",
        { scan: [modifiedIso] },
        "Look for it automatically",
        "Found some files, but none of them are an unmodified copy.",
      ],
      [
        "a pick that cannot be read",
        { picks: ["/gone.iso"] },
        "I'll pick the file myself",
        "That file couldn't be read. Try picking it again, or look automatically instead.",
      ],
      [
        "a search finding nothing",
        { scan: [] },
        "Look for it automatically",
        "Couldn't find your game automatically — you can point us to it.",
      ],
    ];
    for (const [name, over, choice, lede] of ledes) {
      it(`leads ${name} with its line`, async () => {
        const { page, context } = await openWorld(rig, { data: world(over) });
        await openEntry(page, "Install");
        await openEntry(page, choice);
        assert.equal(await page.locator(".lede").first().innerText(), lede);
        await context.close();
      });
    }

    it("shows a non-clean pick first, once, and stays on the step game", async () => {
      const data = world({
        scan: [cleanIso],
        picks: [modifiedIso.path, modifiedIso.path, modifiedIso.path],
      });
      const { page, context } = await openWorld(rig, { data });
      await openEntry(page, "Install");
      await openEntry(page, "Look for it automatically");
      await press(page, "Choose a file myself…");
      await press(page, "Choose a file myself…");
      const rows = await page.locator(".candidate").allInnerTexts();
      assert.equal(rows.length, 2);
      assert.match(rows[0], /fft-old\.iso\s*Already modified/);
      assert.match(rows[0], /has already been modified/);
      assert.match(rows[1], /fft\.iso\s*Ready to use/);
      assert.equal(
        await page.locator(".candidate--modified button").count(),
        0,
        "only clean rows offer Use this",
      );
      assert.equal(await heading(page), "Find your copy of the game");
      // A search after the picks replaces the whole list with its own result.
      await press(page, "Search again");
      await press(page, "Choose a file myself…");
      await page.evaluate(
        () =>
          (window.__qvNative.data.scan = [
            window.__qvNative.data.images["/home/player/Documents/fft.iso"],
          ]),
      );
      await press(page, "Search again");
      assert.deepEqual(await page.locator(".candidate__name").allInnerTexts(), [
        "fft.iso Ready to use",
      ]);
      // "Use this" on the clean row opens the step patch; "Back" there shows the list as it was.
      await press(page, "Use this");
      assert.match(await page.locator(".summary").innerText(), /Verified clean copy · ULUS-10297/);
      await press(page, "Back");
      assert.deepEqual(await page.locator(".candidate__name").allInnerTexts(), [
        "fft.iso Ready to use",
      ]);
      assert.equal(
        await page.locator(".lede").first().innerText(),
        "Found it. Pick the copy you'd like to use.",
      );
      await context.close();
    });

    it("a cancelled dialog leaves no line and calls nothing", async () => {
      const { page, context } = await openWorld(rig, { data: world({ picks: [] }) });
      await openEntry(page, "Install");
      await forgetCalls(page);
      await openEntry(page, "I'll pick the file myself");
      assert.deepEqual(
        (await callsOf(page)).map((c) => c.name),
        ["plugin:dialog|open"],
      );
      assert.deepEqual((await callsOf(page))[0].args, {
        directory: false,
        filters: [{ name: "Disc image", extensions: ["iso"] }],
        multiple: false,
      });
      assert.deepEqual(await lines(page), { error: null, notice: null });
      assert.equal(await page.locator(".candidate").count(), 0);
      await context.close();
    });
  });

  describe("the patch step", () => {
    it("keeps a fetched patch across a return to the menu", async () => {
      const { page, context } = await atPatchStep(world(), "package");
      const card = await page.locator(".patchcard").innerText();
      assert.match(card, /Quorvale 2\.1/);
      assert.match(card, /PPF 3\.0 · 1,234 changes · 2\.5 MB · downloaded and checksum-verified/);
      await page.getByRole("button", { name: "← Menu" }).click();
      await openEntry(page, "Install");
      await openEntry(page, "Look for it automatically");
      await page.locator(".candidate--clean").getByRole("button", { name: "Use this" }).click();
      assert.match(await page.locator(".patchcard").innerText(), /Quorvale 2\.1/);
      await context.close();
    });

    it("disables Patch my game until a patch is read", async () => {
      const failed = "The Quorvale's patch download didn't arrive intact.";
      const data = world({ failures: { download_patch_package: failed } });
      const { page, context } = await atPatchStep(data, "package");
      assert.equal(await page.getByRole("button", { name: "Patch my game" }).isDisabled(), true);
      assert.match((await lines(page)).error, /didn't arrive intact/);
      await context.close();
    });
  });

  describe("the emulator step", () => {
    async function atEmulatorStep(data, ppsspp) {
      const opened = await openWorld(rig, {
        ppsspp,
        data: { ...data, picks: [cleanIso.path, "/home/player/mine.ppf"] },
      });
      const { page } = opened;
      await openEntry(page, "Install");
      await openEntry(page, "I'll pick the file myself");
      await press(page, "Or choose a .ppf file myself…");
      await press(page, "Patch my game");
      await forgetCalls(page);
      return opened;
    }

    it("sends and stores the display name as typed, and disables Apply for blanks", async () => {
      const { page, context } = await atEmulatorStep(world());
      const field = page.getByLabel("Your online display name");
      assert.equal(await field.inputValue(), "Ramza");
      await field.fill("   ");
      assert.equal(
        await page.getByRole("button", { name: "Apply online settings" }).isDisabled(),
        true,
      );
      await field.fill("  Delita  ");
      await press(page, "Apply online settings");
      assert.deepEqual((await callsOf(page, "configure_ppsspp"))[0].args, {
        nickname: "  Delita  ",
      });
      assert.equal((await nativeState(page)).nickname, "  Delita  ");
      assert.deepEqual(await lines(page), {
        error: null,
        notice: "PPSSPP is configured for online play.",
      });
      await context.close();
    });

    it("stores nothing when settings did not apply", async () => {
      const { page, context } = await atEmulatorStep(
        world({ drift: ["EnableWlan", "proAdhocServer"] }),
      );
      await press(page, "Apply online settings");
      assert.match(
        (await lines(page)).error,
        /These settings didn't apply: EnableWlan, proAdhocServer/,
      );
      assert.deepEqual(await callsOf(page, "set_state"), []);
      await context.close();
    });

    it("shows the patched image and offers PPSSPP's installer when it is missing", async () => {
      const { page, context } = await atEmulatorStep(world(), lostPpsspp);
      const summary = await page.locator(".summary").innerText();
      assert.match(summary, /FFT WotL - Quorvale\.iso/);
      assert.match(summary, /1,234 changes applied · your original is untouched/);
      await press(page, "Get PPSSPP");
      assert.deepEqual(await lines(page), {
        error: null,
        notice: "PPSSPP installer opened. Finish it, run PPSSPP once, then come back here.",
      });
      await context.close();
    });

    it("installs save data from a picked folder, or says why not", async () => {
      const data = world({
        picks: [
          cleanIso.path,
          "/home/player/mine.ppf",
          "/home/player/empty",
          "/home/player/pkg",
          "/home/player/pkg",
        ],
        savedataDirs: { "/home/player/pkg": "/home/player/pkg/SAVEDATA" },
        savedata: "hasLocalChanges",
        confirm: "Cancel",
      });
      const { page, context } = await openWorld(rig, { data });
      await openEntry(page, "Install");
      await openEntry(page, "I'll pick the file myself");
      await press(page, "Or choose a .ppf file myself…");
      await press(page, "Patch my game");

      await press(page, "Install Quorvale save data…");
      assert.match(
        (await lines(page)).error,
        /Couldn't find a SAVEDATA folder in there\. Pick the folder you extracted the patch package into\./,
      );
      await press(page, "Install Quorvale save data…");
      assert.deepEqual(await lines(page), { error: null, notice: "Left your save data alone." });

      await page.evaluate(() => (window.__qvNative.data.confirm = "Ok"));
      await forgetCalls(page);
      await press(page, "Install Quorvale save data…");
      assert.deepEqual(await lines(page), { error: null, notice: "Quorvale save data installed." });
      const names = (await callsOf(page)).map((c) => c.name);
      assert.ok(names.indexOf("install_savedata") < names.lastIndexOf("set_state"));
      assert.ok(names.lastIndexOf("set_state") < names.indexOf("record_save_reset_if_current"));
      assert.equal((await nativeState(page)).packageDir, "/home/player/pkg");
      await context.close();
    });
  });
});
