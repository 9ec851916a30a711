import { describe, expect, it } from "vitest";
import { focusReloadDue } from "../../src/app/focusReload";

describe("focusReloadDue", () => {
  it.each([
    ["the first return", 5_000, null, false, true],
    ["the second source of the same return", 5_010, 5_000, false, false],
    ["749 ms later", 5_749, 5_000, false, false],
    ["750 ms later", 5_750, 5_000, false, true],
    ["with the rename row open", 9_000, null, true, false],
  ])("%s", (_case, now, last, renaming, due) => {
    expect(focusReloadDue(now, last, renaming)).toBe(due);
  });
});
