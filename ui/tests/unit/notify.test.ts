// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { notifyUser } from "../../src/app/notify";
import { failure, installFakeNative } from "../fakeNative.mjs";

// A stand-in for the web Notification API that records what was asked of it.
function fakeNotification(permission: NotificationPermission, answer: NotificationPermission) {
  const shown: { title: string; body?: string }[] = [];
  let asked = 0;
  class FakeNotification {
    static permission = permission;
    static requestPermission() {
      asked++;
      return Promise.resolve(answer);
    }
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body });
    }
  }
  Object.defineProperty(globalThis, "Notification", {
    value: FakeNotification,
    configurable: true,
  });
  return { shown, asked: () => asked };
}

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
    const fake = fakeNotification(web, answer);
    installFakeNative({ "plugin:notification|is_permission_granted": () => shell });
    await notifyUser("Challenge!", "Agrias challenges you.");
    expect(fake.asked()).toBe(asks);
    expect(fake.shown).toEqual(
      shows ? [{ title: "Challenge!", body: "Agrias challenges you." }] : [],
    );
  });

  it("swallows a failing shell query", async () => {
    const fake = fakeNotification("default", "granted");
    installFakeNative({
      "plugin:notification|is_permission_granted": () => failure("no plug-in"),
    });
    await expect(notifyUser("t", "b")).resolves.toBeUndefined();
    expect(fake.shown).toEqual([]);
  });
});
