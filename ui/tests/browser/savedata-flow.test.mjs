import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { withBrowser } from "./harness.mjs";
import { world } from "./flow-native.mjs";
import {
  callsOf,
  forgetCalls,
  lines,
  nativeState,
  openEntry,
  openWorld,
  press,
} from "./flow-helpers.mjs";

const backups = [
  { path: "/data/savedata-backups/savedata-1700000000", takenAt: 1700000000 },
  { path: "/data/savedata-backups/old", takenAt: 0 },
];

describe("the save-data screen", () => {
  const rig = withBrowser();

  it("without backups shows only the reset part", async () => {
    const { page, context } = await openWorld(rig, { data: world() });
    await openEntry(page, "Reset");
    const panel = await page.locator(".panel").innerText();
    assert.doesNotMatch(panel, /Restore a previous save/);
    assert.match(panel, /Reset to Quorvale defaults\s*This deletes your existing teams\./);
    await context.close();
  });

  it("lists backups by local time, restores one and shows the backup it took", async () => {
    const { page, context } = await openWorld(rig, { backups, data: world() });
    await openEntry(page, "Reset");
    const local = await page.evaluate(() => new Date(1700000000 * 1000).toLocaleString());
    const rows = () => page.locator(".candidate").allInnerTexts();
    assert.deepEqual(
      (await rows()).map((r) => r.split("\n").slice(0, 2)),
      [
        [local, backups[0].path],
        ["Earlier save", backups[1].path],
      ],
    );
    await page.locator(".candidate").nth(1).getByRole("button", { name: "Restore" }).click();
    await page.locator(".scanning").waitFor({ state: "detached" });
    assert.deepEqual(
      (await callsOf(page, "restore_save_backup")).map((c) => c.args),
      [{ path: backups[1].path }],
    );
    assert.deepEqual(await lines(page), {
      error: null,
      notice: "Save data restored. Your current one was backed up first.",
    });
    assert.equal((await rows()).length, 3);
    await context.close();
  });

  it("resets from the stored package folder without asking for one", async () => {
    const data = world({
      savedataDirs: { "/data/packages/v2.1": "/data/packages/v2.1/SAVEDATA" },
      release: { version: "2.1", label: "2.1 Beta", md5: "m", requireSaveReset: true },
    });
    const { page, context } = await openWorld(rig, {
      state: { packageDir: "/data/packages/v2.1", patchVersion: "2.1 Beta", cleanIso: "/c.iso" },
      data,
    });
    await openEntry(page, "Update");
    assert.match(await page.locator(".panel").innerText(), /This patch resets your save data/);
    await page.getByRole("button", { name: "← Menu" }).click();
    await openEntry(page, "Reset");
    await forgetCalls(page);
    await press(page, "Yes, reset my save data");
    const names = (await callsOf(page)).map((c) => c.name);
    assert.ok(!names.includes("plugin:dialog|open"));
    assert.deepEqual(
      (await callsOf(page, "install_savedata")).map((c) => c.args),
      [{ sourceSavedata: "/data/packages/v2.1/SAVEDATA" }],
    );
    assert.equal((await nativeState(page)).saveResetFor, "2.1");
    assert.match(
      (await lines(page)).notice,
      /^Save data reset complete\. It's highly advised to use Slots 1–3 as templates/,
    );
    // The reset was recorded, so the update status no longer asks for one.
    await page.getByRole("button", { name: "← Menu" }).click();
    await openEntry(page, "Update");
    assert.doesNotMatch(
      await page.locator(".panel").innerText(),
      /This patch resets your save data/,
    );
    await context.close();
  });

  it("asks for the package folder when none is stored", async () => {
    for (const [picks, expect] of [
      [[null], { error: null, notice: null, installs: 0 }],
      [
        ["/home/player/nothing"],
        {
          error: "Couldn't find a SAVEDATA folder in the patch package.",
          notice: null,
          installs: 0,
        },
      ],
      [["/home/player/pkg"], { error: null, notice: /Save data reset complete/, installs: 1 }],
    ]) {
      const data = world({
        picks,
        savedataDirs: { "/home/player/pkg": "/home/player/pkg/SAVEDATA" },
      });
      const { page, context } = await openWorld(rig, { data });
      await openEntry(page, "Reset");
      await press(page, "Yes, reset my save data");
      assert.deepEqual(
        (await callsOf(page, "plugin:dialog|open")).map((c) => c.args),
        [{ directory: true, multiple: false }],
      );
      const shown = await lines(page);
      if (expect.error) assert.match(shown.error, new RegExp(expect.error.replace(/\./g, "\\.")));
      else assert.equal(shown.error, null);
      if (expect.notice) assert.match(shown.notice, expect.notice);
      else assert.equal(shown.notice, null);
      assert.equal((await callsOf(page, "install_savedata")).length, expect.installs);
      if (expect.installs) assert.equal((await nativeState(page)).packageDir, "/home/player/pkg");
      await context.close();
    }
  });
});
