// Shared steps of the flows' browser tests: open the page on a fake world, move through the
// menu, and read what the page called and stored.
import { calls, openPage } from "./harness.mjs";
import { flowNative } from "./flow-native.mjs";
import { readyPpsspp } from "../fixtures.mjs";

/**
 * Opens the page with the flows' native side on `data` (see flow-native.mjs), the emulator set
 * up unless `ppsspp` says otherwise; `handlers` override single commands; `clock` as openPage
 * takes it.
 */
export async function openWorld(
  rig,
  { state = {}, data, ppsspp = readyPpsspp, backups = [], handlers = {}, clock } = {},
) {
  const opened = await openPage(rig.browser, rig.url, {
    config: { state, data, ppsspp, backups },
    handlers: { ...flowNative, ...handlers },
    clock,
  });
  await opened.page.locator(".menuitem").first().waitFor();
  await settled(opened.page);
  return opened;
}

/** Waits until no flow is busy. */
export async function settled(page) {
  await page.locator(".scanning").waitFor({ state: "detached" });
}

/** Clicks a button by its exact text and waits for the flow it starts to end. */
export async function press(page, name) {
  await page.getByRole("button", { name, exact: true }).click();
  await settled(page);
}

/** Clicks a menu entry or an install choice by its title. */
export async function openEntry(page, title) {
  await page.locator(".menuitem", { has: page.getByText(title, { exact: true }) }).click();
  await settled(page);
}

/** The calls made so far, optionally only those of the given names. */
export async function callsOf(page, ...names) {
  const all = await calls(page);
  return names.length ? all.filter((c) => names.includes(c.name)) : all;
}

export const forgetCalls = (page) => page.evaluate(() => window.__qvCalls.splice(0));

export const nativeState = (page) => page.evaluate(() => window.__qvNative.state);

export const heading = (page) => page.locator(".panel h2").first().innerText();

/** The error line's own text (without its fixed lead and quotation) and the notice line. */
export async function lines(page) {
  const error = page.locator(".alert:not(.alert--ok):not(.alert--warn)");
  const notice = page.locator(".alert--ok");
  const errorText = (await error.count())
    ? (await error.first().innerText())
        .replace("That didn't work.", "")
        .replace("“Blame yourself, or God.”", "")
        .trim()
    : null;
  return {
    error: errorText,
    notice: (await notice.count()) ? await notice.first().innerText() : null,
  };
}
