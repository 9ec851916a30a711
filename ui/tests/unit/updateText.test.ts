import { describe, expect, it } from "vitest";
import { hasNotes, openableNotesUrl, statusLine } from "../../src/flows/updateText";
import { backupTime } from "../../src/flows/saveData";
import { updateInfo } from "../fixtures.mjs";

describe("the patch-notes address", () => {
  it.each([
    ["https://quorvale.example/notes/2.1", "https://quorvale.example/notes/2.1"],
    ["http://quorvale.example/n", "http://quorvale.example/n"],
    ["HTTPS://Quorvale.example/n", "https://quorvale.example/n"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["mailto:team@quorvale.example", null],
    ["/notes/2.1", null],
    ["not a url", null],
    ["", null],
    [null, null],
  ])("%j opens as %j", (url, opened) => {
    expect(openableNotesUrl(url)).toBe(opened);
  });

  it("shows the fold-out for notes or an openable address only", () => {
    expect(hasNotes(updateInfo({ patchNotes: ["Faster"] }))).toBe(true);
    expect(hasNotes(updateInfo({ patchNotesUrl: "https://q.example/n" }))).toBe(true);
    expect(hasNotes(updateInfo({ patchNotesUrl: "javascript:alert(1)" }))).toBe(false);
    expect(hasNotes(updateInfo())).toBe(false);
  });
});

describe("the update status line", () => {
  it.each([
    [
      { updateAvailable: true, installedVersion: "2.0" },
      { kind: "available", title: "Version 1.4 Beta is available", detail: "You have 2.0." },
    ],
    [
      { updateAvailable: true, installedVersion: null },
      {
        kind: "available",
        title: "Version 1.4 Beta is available",
        detail: "You have no patch installed.",
      },
    ],
    [
      { updateAvailable: false },
      { kind: "current", text: "You're on the latest version (1.4 Beta)." },
    ],
  ])("%j", (over, line) => {
    expect(statusLine(updateInfo(over))).toEqual(line);
  });
});

describe("a backup's time", () => {
  it("is the local date and time of its seconds, or Earlier save for 0", () => {
    expect(backupTime({ path: "/b/savedata-0", takenAt: 0 })).toBe("Earlier save");
    expect(backupTime({ path: "/b/savedata-1700000000", takenAt: 1700000000 })).toBe(
      new Date(1700000000 * 1000).toLocaleString(),
    );
  });
});
