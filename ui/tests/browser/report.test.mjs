// The report in a real browser: the filter and the open entries, outside links through
// the shell's opener, the keys, and the music switch with its settings write.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { calls, openPage, openedUrls, withBrowser } from "./harness.mjs";

const website = "https://quorvale.example";

// Counts what the page does with Web Audio: oscillators made, the master's fade and
// disconnection when the loop stops (only a stop cancels a parameter's scheduled values), and
// the look-ahead timers running: a loop makes its first bar and starts its timer in one go, so
// an interval started while notes were just made is a loop's, and only that timer makes bars.
function instrumentAudio() {
  const audio = { oscillators: 0, fades: [], disconnects: 0, loopTimers: 0 };
  window.__audio = audio;
  let notesJustMade = false;
  const make = AudioContext.prototype.createOscillator;
  AudioContext.prototype.createOscillator = function () {
    audio.oscillators += 1;
    notesJustMade = true;
    queueMicrotask(() => (notesJustMade = false));
    return make.call(this);
  };
  const loopTimers = new Set();
  const startInterval = window.setInterval;
  window.setInterval = function (...args) {
    const id = startInterval.apply(this, args);
    if (notesJustMade) loopTimers.add(id);
    audio.loopTimers = loopTimers.size;
    return id;
  };
  const stopInterval = window.clearInterval;
  window.clearInterval = function (id) {
    loopTimers.delete(id);
    audio.loopTimers = loopTimers.size;
    return stopInterval.call(this, id);
  };
  const cancel = AudioParam.prototype.cancelScheduledValues;
  AudioParam.prototype.cancelScheduledValues = function (at) {
    this.__fading = at;
    return cancel.call(this, at);
  };
  const ramp = AudioParam.prototype.exponentialRampToValueAtTime;
  AudioParam.prototype.exponentialRampToValueAtTime = function (value, at) {
    if (this.__fading !== undefined) audio.fades.push({ value, after: at - this.__fading });
    return ramp.call(this, value, at);
  };
  const disconnect = AudioNode.prototype.disconnect;
  AudioNode.prototype.disconnect = function (...args) {
    if (this instanceof GainNode) audio.disconnects += 1;
    return disconnect.apply(this, args);
  };
}

describe("the report", () => {
  const rig = withBrowser();

  const open = async (options = {}) => {
    const opened = await openPage(rig.browser, rig.url, {
      handlers: { "plugin:opener|open_url": () => null },
      ...options,
    });
    await opened.page.getByRole("button", { name: /The Vizur Papers/ }).click();
    await opened.page.getByRole("heading", { name: "The Vizur Papers" }).waitFor();
    return opened;
  };
  const entryButtons = (page) => page.locator(".knowledge__title");
  const entry = (page, title) =>
    page.locator(".knowledge__entry", { has: page.getByRole("button", { name: title }) });
  const differences = (page) => page.getByLabel(/Quorvale differences only/);
  const search = (page) => page.getByRole("searchbox", { name: "Search the Papers" });

  it("shows its texts and the 62 entries closed, grouped by category", async () => {
    const { page, context, errors } = await open();
    const screen = page.getByRole("region", { name: "The Vizur Papers" });
    assert.match(
      await screen.innerText(),
      /What the Quorvale has learned, set down plainly — so that nobody need learn it the hard way twice\./,
    );
    assert.match(await screen.innerText(), /— Varevar Vizur/);
    assert.equal(await entryButtons(page).count(), 62);
    assert.deepEqual(await page.locator(".knowledge__group > h3").allInnerTexts(), [
      "Formats and rules",
      "Turn order and speed",
      "Charge time and Jump",
      "Damage and accuracy",
      "Status effects",
      "Abilities and reactions",
      "Chocobos",
      "Further reading",
    ]);
    assert.equal(await page.locator(".knowledge__body").count(), 0);
    const music = page.locator(".report__music");
    assert.equal(await music.getAttribute("title"), "Background music, for this screen only");
    assert.equal((await music.innerText()).trim(), "Music");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("keeps the four differing entries with the switch on, tagged until opened", async () => {
    const { page, context } = await open();
    const label = page.locator("label", { has: differences(page) });
    assert.equal((await label.innerText()).trim(), "Quorvale differences only (4)");
    assert.equal(
      await label.getAttribute("title"),
      "Only entries where Quorvale play differs from the base game",
    );
    await differences(page).check();
    const titles = (await entryButtons(page).allTextContents()).map((t) =>
      t.replace(/\s+/g, " ").trim(),
    );
    assert.deepEqual(titles, [
      "▸Jump damageQuorvale differs",
      "▸Weapons that cast spellsQuorvale differs",
      "▸Critical hitsQuorvale differs",
      "▸Marach's Nether Mantra does use FaithQuorvale differs",
    ]);
    assert.deepEqual(await page.locator(".knowledge__group > h3").allInnerTexts(), [
      "Charge time and Jump",
      "Damage and accuracy",
      "Abilities and reactions",
    ]);
    await page.getByRole("button", { name: /Critical hits/ }).click();
    const crit = entry(page, /Critical hits/);
    assert.equal(await crit.locator(".knowledge__flag").count(), 0);
    assert.equal(await crit.locator(".knowledge__caret").innerText(), "▾");
    assert.equal(await crit.locator(".knowledge__pvp strong").textContent(), "In Quorvale PvP");
    assert.equal(await page.locator(".knowledge__flag").count(), 3);
    // Clicking an open entry while not searching closes it.
    await page.getByRole("button", { name: /Critical hits/ }).click();
    assert.equal(await crit.locator(".knowledge__body").count(), 0);
    await context.close();
  });

  it("opens every match while searching and restores the opened set afterwards", async () => {
    const { page, context } = await open();
    await page.getByRole("button", { name: "Knockback is not a coin flip" }).click();
    await search(page).fill("haste");
    const titles = await entryButtons(page).allInnerTexts();
    assert.ok(titles.length >= 3, titles.join("|"));
    assert.equal(
      await page.locator(".knowledge__title[aria-expanded=true]").count(),
      titles.length,
    );
    for (const body of await page.locator(".knowledge__entry").allInnerTexts())
      assert.match(body.toLowerCase(), /haste/);
    // A click while searching changes the set without a visible change.
    await page.getByRole("button", { name: "Haste works against your casters" }).click();
    assert.equal(
      await entry(page, "Haste works against your casters").locator(".knowledge__body").count(),
      1,
    );
    await search(page).fill("");
    const expanded = await page.locator(".knowledge__title[aria-expanded=true]").allInnerTexts();
    assert.deepEqual(
      expanded.map((t) => t.replace(/^▾\s*/, "").trim()),
      ["Haste works against your casters", "Knockback is not a coin flip"],
    );
    await context.close();
  });

  it("says when nothing matches, with the trimmed search text or the filter", async () => {
    const { page, context } = await open();
    await search(page).fill("   Zodiac   stones ");
    assert.equal(
      await page.locator(".emptynote").textContent(),
      "Nothing here matches “Zodiac   stones”.",
    );
    await differences(page).check();
    await search(page).fill("chocobo");
    assert.equal(await entryButtons(page).count(), 0);
    assert.equal(await page.locator(".emptynote").innerText(), "Nothing here matches “chocobo”.");
    await context.close();
  });

  it("opens outside pages through the shell and never navigates", async () => {
    const { page, context } = await open();
    const start = page.url();
    await page.getByRole("button", { name: "PvP Patch changelog ↗" }).click();
    await page.getByRole("button", { name: "Where to look up FFT mechanics" }).click();
    const links = entry(page, "Where to look up FFT mechanics").locator(".knowledge__links a");
    assert.equal(await links.count(), 3);
    await links.first().click();
    await page.getByRole("button", { name: "Standard — ruleset" }).click();
    await page.getByRole("link", { name: "Full Standard ruleset" }).click();
    assert.deepEqual(await openedUrls(page), [
      `${website}/ruleset/pvp-patch-changelog/`,
      await links.first().getAttribute("href"),
      `${website}/standard-ruleset/`,
    ]);
    assert.equal(page.url(), start);
    await context.close();
  });

  it("closes with Escape or Close, but Escape over the changelog closes only the changelog", async () => {
    const { page, context } = await open();
    await page.locator(".versionmark").click();
    await page.getByRole("dialog").waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    assert.equal(await page.getByRole("heading", { name: "The Vizur Papers" }).count(), 1);
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();

    await page.getByRole("button", { name: /The Vizur Papers/ }).click();
    await page.getByRole("button", { name: "Close", exact: true }).click();
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    await context.close();
  });

  it("plays its music while the switch is on; turning it off fades it, writes the record and reloads", async () => {
    const { page, context } = await open({ init: instrumentAudio });
    const audio = () => page.evaluate(() => ({ ...window.__audio }));
    await page.waitForFunction(() => window.__audio.oscillators > 0);
    assert.equal((await audio()).loopTimers, 1);
    const music = page.getByRole("checkbox", { name: "Music" });
    assert.equal(await music.isChecked(), true);

    const before = (await calls(page)).length;
    await music.uncheck();
    await page.waitForFunction(() => window.__audio.fades.length > 0);
    const { fades, oscillators } = await audio();
    assert.deepEqual(
      fades.map((f) => f.value),
      [0.0001],
    );
    assert.ok(fades[0].after <= 0.5 + 1e-9, `fade of ${fades[0].after} s`);
    await page.waitForFunction(() => window.__qvNative.state.musicEnabled === false);
    const after = (await calls(page)).slice(before).map((c) => c.name);
    assert.deepEqual(after.slice(0, 3), ["get_state", "set_state", "get_state"]);
    const written = (await calls(page)).find((c) => c.name === "set_state").args.next;
    assert.equal(written.musicEnabled, false);
    assert.equal(Object.keys(written).length, 13);
    await page.waitForFunction(() => !document.querySelector(".report__music input").checked);
    // The master is let go after the fade, and no bar is scheduled any more: the loop's timer,
    // the only thing that makes bars, is stopped.
    await page.waitForFunction(() => window.__audio.disconnects > 0);
    assert.equal((await audio()).loopTimers, 0);
    assert.equal((await audio()).oscillators, oscillators);

    await music.check();
    await page.waitForFunction(() => window.__qvNative.state.musicEnabled === true);
    await page.waitForFunction((n) => window.__audio.oscillators > n, oscillators);
    await context.close();
  });

  it("stays silent when the music is off, and shows a failed write in the error line", async () => {
    const { page, context } = await open({
      init: instrumentAudio,
      config: { state: { musicEnabled: false } },
      handlers: {
        "plugin:opener|open_url": () => null,
        set_state: () => {
          throw "Could not save settings: Access is denied. (os error 5)";
        },
      },
    });
    const music = page.getByRole("checkbox", { name: "Music" });
    await page.waitForFunction(
      () =>
        document.querySelector(".report__music input") &&
        !document.querySelector(".report__music input").checked,
    );
    // The screen's effects, which would start the loop, have run by the second frame after it.
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
    );
    assert.deepEqual(
      await page.evaluate(() => [window.__audio.oscillators, window.__audio.loopTimers]),
      [0, 0],
    );
    await music.click();
    await page.getByText("Could not save settings: Access is denied. (os error 5)").waitFor();
    assert.equal(await music.isChecked(), false);
    await context.close();
  });
});
