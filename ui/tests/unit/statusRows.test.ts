import { describe, expect, it } from "vitest";
import { canSaveName, statusRows } from "../../src/app/statusRows";
import { emptyLauncherState } from "../../src/shell/types";
import { ppssppStatus } from "../fixtures.mjs";

const exe = "C:\\Program Files\\PPSSPP\\PPSSPPWindows64.exe";
const memstick = "C:\\Users\\p\\Documents\\PPSSPP";
const complete = ppssppStatus({
  installed: true,
  executable: exe,
  memstick,
  configured: true,
  nickname: "Ramza",
  savedataInstalled: true,
  memstickConfirmed: true,
});
const patched = { ...emptyLauncherState, patchedIso: "D:\\q.iso", patchVersion: "1.4 Beta" };

// Each row as one short line: mark, text and extras.
const describeRows = (...args: Parameters<typeof statusRows>) =>
  statusRows(...args).map((row) => {
    switch (row.kind) {
      case "note":
        return `note ${row.text}`;
      case "rename":
        return "rename";
      case "emulator":
        return `${row.done ? "✓" : "•"} ${row.text} [${row.locate}]${row.autoLocate ? " [auto]" : ""}`;
      case "online":
        return `${row.done ? "✓" : "•"} ${row.text}${row.nickname !== null ? ` · ${row.nickname}` : ""}`;
      default:
        return `${row.done ? "✓" : "•"} ${row.text}`;
    }
  });

describe("the menu's status list", () => {
  it.each([
    [
      "before the first reload: every row open, no notes",
      null,
      null,
      false,
      [
        "• Can't find the PPSSPP app [locate it]",
        "• Online settings not applied",
        "• Quorvale save data not installed",
        "• Game not patched yet",
      ],
    ],
    [
      "a complete setup",
      complete,
      patched,
      false,
      [
        "✓ PPSSPP app found [change]",
        `note ${exe}`,
        "✓ Online settings applied · Ramza",
        "✓ Quorvale save data installed",
        `note PPSSPP data at ${memstick}`,
        "✓ Patched game · 1.4 Beta",
      ],
    ],
    [
      "three drifted settings, a chosen executable, an unconfirmed memory stick",
      {
        ...complete,
        executableChosen: true,
        memstickConfirmed: false,
        settingsDrift: ["A", "B", "C"],
      },
      { ...patched, patchVersion: "" },
      false,
      [
        "✓ PPSSPP app found [change] [auto]",
        `note ${exe}`,
        "• 3 online settings need attention · Ramza",
        "✓ Quorvale save data installed",
        `note Assuming PPSSPP data is at ${memstick} — run PPSSPP once to be sure`,
        "✓ Game not patched yet",
      ],
    ],
    [
      "not configured: no nickname; the rename row open hides it",
      { ...complete, configured: false, nickname: null },
      emptyLauncherState,
      true,
      [
        "✓ PPSSPP app found [change]",
        `note ${exe}`,
        "• Online settings not applied",
        "rename",
        "✓ Quorvale save data installed",
        `note PPSSPP data at ${memstick}`,
        "• Game not patched yet",
      ],
    ],
    [
      "the nickname is hidden while renaming",
      complete,
      patched,
      true,
      [
        "✓ PPSSPP app found [change]",
        `note ${exe}`,
        "✓ Online settings applied",
        "rename",
        "✓ Quorvale save data installed",
        `note PPSSPP data at ${memstick}`,
        "✓ Patched game · 1.4 Beta",
      ],
    ],
    [
      "not installed, with an empty memory stick and an empty nickname",
      ppssppStatus({ configured: true, nickname: "" }),
      emptyLauncherState,
      false,
      [
        "• Can't find the PPSSPP app [locate it]",
        "✓ Online settings applied",
        "• Quorvale save data not installed",
        "• Game not patched yet",
      ],
    ],
  ])("%s", (_case, st, settings, renaming, expected) => {
    expect(describeRows(st, settings, renaming)).toEqual(expected);
  });
});

describe("canSaveName", () => {
  it.each([
    ["  Agrias  ", "Ramza", true],
    ["   ", "Ramza", false],
    ["", null, false],
    [" Ramza ", "Ramza", false],
    ["ramza", "Ramza", true],
    ["Ramza", null, true],
  ])("%j against the emulator's %j", (field, nickname, expected) => {
    expect(canSaveName(field, ppssppStatus({ nickname }))).toBe(expected);
  });
});
