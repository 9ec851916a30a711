import { describe, expect, it } from "vitest";
import {
  dismissOffer,
  offerAfterCheck,
  UPDATE_CHECK_MIN_GAP_MS,
  updateCheckDue,
} from "../../src/app/updateCheck";
import { updateInfo } from "../fixtures.mjs";

const t0 = 1_700_000_000_000;

describe("updateCheckDue", () => {
  it.each([
    ["the first check of a run", t0, null, false, true],
    ["just under five minutes later", t0 + UPDATE_CHECK_MIN_GAP_MS - 1, t0, false, false],
    ["five minutes later", t0 + UPDATE_CHECK_MIN_GAP_MS, t0, false, true],
    ["ten seconds later, forced", t0 + 10_000, t0, true, true],
    ["a clock that went back", t0 - 1_000, t0, false, false],
  ])("%s", (_case, now, last, force, due) => {
    expect(updateCheckDue(now, last, force)).toBe(due);
  });
});

describe("the launcher offer", () => {
  const newer = updateInfo({ launcherUpdateAvailable: true, launcherLatestVersion: "0.14.0" });
  const shown = { version: "0.14.0", current: "0.13.1" };

  it.each([
    ["a newer launcher is offered", null, newer, null, shown],
    ["no newer launcher: nothing offered", null, updateInfo(), null, null],
    ["an offer shown stays when a later reply has none", shown, updateInfo(), null, shown],
    ["a dismissed version is not offered again", null, newer, "0.14.0", null],
    [
      "another version after a dismissal is offered",
      null,
      updateInfo({ launcherUpdateAvailable: true, launcherLatestVersion: "0.15.0" }),
      "0.14.0",
      { version: "0.15.0", current: "0.13.1" },
    ],
    [
      "an available update without a version is not offered",
      null,
      updateInfo({ launcherUpdateAvailable: true, launcherLatestVersion: null }),
      null,
      null,
    ],
  ])("%s", (_case, current, info, dismissed, expected) => {
    expect(offerAfterCheck(current, info, dismissed)).toEqual(expected);
  });

  it("Not now remembers the offered version and clears the offer", () => {
    expect(dismissOffer(shown)).toEqual({ offer: null, dismissedLauncherVersion: "0.14.0" });
    expect(dismissOffer(null)).toEqual({ offer: null });
  });
});
