// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { notifyUser } from "../../src/app/notify";
import { failure, installFakeNative } from "../fakeNative.mjs";

afterEach(() => {
  delete window.__QV__;
});

describe("notifyUser", () => {
  it.each([
    ["granted by the web", "granted", false, "denied", 0, 1],
    ["denied by the web: asks again, is refused", "denied", true, "denied", 1, 0],
    ["undecided, the shell allows it", "default", true, "denied", 0, 1],
    ["undecided, the shell does not: asks, is granted", "default", false, "granted", 1, 1],
  ] as const)("%s", async (_case, web, shell, answer, asks, shows) => {
    const native = installFakeNative(
      { "plugin:notification|is_permission_granted": () => shell },
      { notification: { permission: web, answer } },
    );
    await notifyUser("Challenge!", "Agrias challenges you.");
    expect(native.permissionRequests).toBe(asks);
    expect(native.notifications).toEqual(
      shows ? [{ title: "Challenge!", body: "Agrias challenges you." }] : [],
    );
  });

  it("swallows a failing shell query", async () => {
    const native = installFakeNative(
      { "plugin:notification|is_permission_granted": () => failure("no plug-in") },
      { notification: { permission: "default", answer: "granted" } },
    );
    await expect(notifyUser("t", "b")).resolves.toBeUndefined();
    expect(native.notifications).toEqual([]);
  });

  it("shows nothing and asks nothing in a view without notifications", async () => {
    const native = installFakeNative({}, { notification: null });
    await notifyUser("t", "b");
    expect(native.calls).toEqual([]);
    expect(native.notifications).toEqual([]);
  });
});
