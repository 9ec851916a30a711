// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { failureText, invoke, listen } from "../../src/shell/bridge";
import { failure } from "../fakeNative.mjs";

afterEach(() => {
  delete window.__QV__;
});

describe("bridge", () => {
  it("rejects with plain text when the native side is missing", async () => {
    await expect(invoke("get_state")).rejects.toBe("The launcher's native side is not available.");
  });

  it("passes the reply and the failure text through unchanged", async () => {
    const calls: [string, unknown][] = [];
    window.__QV__ = {
      invoke: (name, args) => {
        calls.push([name, args]);
        return name === "fail" ? failure("Could not save settings: disk full") : Promise.resolve(7);
      },
      listen: () => 1,
      unlisten: () => {},
      emit: () => {},
    };
    await expect(invoke("verify_iso", { path: "a.iso" })).resolves.toBe(7);
    await expect(invoke("fail")).rejects.toBe("Could not save settings: disk full");
    expect(calls).toEqual([
      ["verify_iso", { path: "a.iso" }],
      ["fail", {}],
    ]);
  });

  it("removes a listener through the returned function", () => {
    const removed: number[] = [];
    window.__QV__ = {
      invoke: () => Promise.resolve(null),
      listen: () => 42,
      unlisten: (id) => removed.push(id),
      emit: () => {},
    };
    const stop = listen("lobby:closed", () => {});
    stop();
    expect(removed).toEqual([42]);
  });

  it.each([
    ["text", "boom", "boom"],
    ["error", new Error("bad"), "bad"],
    ["other", 5, "5"],
  ])("words a %s failure", (_kind, value, text) => {
    expect(failureText(value)).toBe(text);
  });
});
