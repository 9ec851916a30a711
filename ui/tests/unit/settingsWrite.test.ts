import { describe, expect, it } from "vitest";
import { composeRecord, createSettingsWriter } from "../../src/app/settingsWrite";
import { emptyLauncherState, launcherStateFields, type LauncherState } from "../../src/shell/types";
import { failure } from "../fakeNative.mjs";

const copy: LauncherState = {
  ...emptyLauncherState,
  nickname: "Ramza",
  ppssppExe: "C:\\old\\PPSSPPWindows.exe",
  saveResetFor: "1.3",
};
const fresh: LauncherState = {
  ...copy,
  nickname: "someone else",
  ppssppExe: "C:\\new\\PPSSPPWindows64.exe",
  saveResetFor: "1.4",
};

describe("composeRecord", () => {
  it("takes the native fields from the fresh record and the page's from its copy", () => {
    const record = composeRecord(copy, fresh, { soundsEnabled: false });
    expect(record).toEqual({
      ...emptyLauncherState,
      nickname: "Ramza",
      soundsEnabled: false,
      ppssppExe: "C:\\new\\PPSSPPWindows64.exe",
      saveResetFor: "1.4",
    });
    expect(Object.keys(record)).toEqual(launcherStateFields);
  });

  it("lets a change set a native field on purpose", () => {
    expect(composeRecord(copy, fresh, { saveResetFor: "1.5" }).saveResetFor).toBe("1.5");
  });

  it("builds on the fresh record while the page holds none", () => {
    expect(composeRecord(null, fresh, { chatFilter: true })).toEqual({
      ...fresh,
      chatFilter: true,
    });
  });

  it("writes every field, unset ones as null", () => {
    const partial = { nickname: "x" } as unknown as LauncherState;
    const record = composeRecord(partial, emptyLauncherState, {});
    expect(Object.values(record).filter((v) => v === undefined)).toEqual([]);
  });
});

describe("the settings writer", () => {
  it("reads afresh before each write and runs writes one after another", async () => {
    let stored: LauncherState = { ...emptyLauncherState, ppssppExe: "A" };
    const log: string[] = [];
    const write = createSettingsWriter({
      read: () => {
        log.push("read");
        return Promise.resolve(stored);
      },
      write: async (next) => {
        log.push(`write ${next.nickname}`);
        await new Promise((r) => setTimeout(r, 5));
        stored = next;
      },
    });
    const base = { ...emptyLauncherState, ppssppExe: "stale" };
    await Promise.all([
      write(() => base, { nickname: "one" }),
      write(() => base, { nickname: "two" }),
    ]);
    expect(log).toEqual(["read", "write one", "read", "write two"]);
    expect(stored.ppssppExe).toBe("A");
  });

  it("rejects with the failure text and goes on with the next write", async () => {
    let fail = true;
    const write = createSettingsWriter({
      read: () => Promise.resolve(emptyLauncherState),
      write: () => {
        if (!fail) return Promise.resolve(null);
        fail = false;
        return failure("Could not save settings: No space left on device (os error 28)");
      },
    });
    await expect(write(() => null, { nickname: "a" })).rejects.toBe(
      "Could not save settings: No space left on device (os error 28)",
    );
    await expect(write(() => null, { nickname: "b" })).resolves.toMatchObject({ nickname: "b" });
  });

  it("writes nothing when the fresh read fails", async () => {
    const writes: LauncherState[] = [];
    const write = createSettingsWriter({
      read: () => failure("Command get_state not found"),
      write: (next) => Promise.resolve(writes.push(next)),
    });
    await expect(write(() => null, { nickname: "a" })).rejects.toBe("Command get_state not found");
    expect(writes).toEqual([]);
  });
});
