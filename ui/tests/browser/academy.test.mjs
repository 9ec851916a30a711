// The Academy in a real browser: the course list, paging by buttons and keys through every page
// of every course, the screenshots, links through the shell's opener and reading aloud.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { openPage, openedUrls, withBrowser } from "./harness.mjs";

describe("the Academy", () => {
  const rig = withBrowser();

  const open = async (options = {}) => {
    const opened = await openPage(rig.browser, rig.url, {
      handlers: { "plugin:opener|open_url": () => null },
      ...options,
    });
    await opened.page.getByRole("button", { name: /^Academy/ }).click();
    await opened.page.getByRole("heading", { name: "Academy", exact: true }).waitFor();
    return opened;
  };
  const openCourse = (page, title) => page.locator(".coursecard", { hasText: title }).click();
  const counter = (page) => page.locator(".course__count").innerText();
  const forward = (page) => page.locator(".course__nav .btn--primary");
  const speech = (page) => page.evaluate(() => ({ ...window.__qvNative.speech }));

  it("lists five courses with their page counts and recordings", async () => {
    const { page, context, errors } = await open();
    assert.match(
      await page.locator(".panel .lede").innerText(),
      /^Five courses, in order, from raising your first team to finishing your first Melee\./,
    );
    const cards = page.locator(".coursecard");
    assert.equal(await cards.count(), 5);
    assert.deepEqual(await page.locator(".coursecard__meta").allInnerTexts(), [
      "6 pages",
      "9 pages",
      "7 pages",
      "7 pages",
      "6 pages",
    ]);
    const watch = page.getByRole("button", { name: "▶ Watch the recording" });
    assert.equal(await watch.count(), 5);
    assert.match(await watch.nth(1).getAttribute("title"), /recording on the video site/);
    await watch.nth(1).click();
    assert.deepEqual(await openedUrls(page), ["https://video.example/quorvale/academy-live-2"]);
    // The list handles no key.
    await page.keyboard.press("Escape");
    await page.keyboard.press("ArrowRight");
    assert.equal(await cards.count(), 5);
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("opens a course at page 1 with its pips, and pages with the keys", async () => {
    const { page, context } = await open();
    await openCourse(page, "Roles");
    const screen = page.getByRole("region", { name: "Course 2: Roles" });
    await screen.waitFor();
    assert.equal(await page.locator(".course__eyebrow").innerText(), "COURSE 2");
    assert.equal(await counter(page), "Page 1 of 9");
    assert.equal(await page.locator(".course__pip").count(), 9);
    assert.equal(await page.locator(".course__pips").getAttribute("aria-hidden"), "true");
    assert.equal(await page.getByRole("button", { name: "← Back" }).isDisabled(), true);
    await page.keyboard.press("ArrowLeft");
    assert.equal(await counter(page), "Page 1 of 9");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(await counter(page), "Page 3 of 9");
    assert.equal(await page.locator(".course__pip--past").count(), 2);
    assert.equal(await page.locator(".course__pip--now").count(), 1);
    assert.equal(await page.locator(".course__pagetitle").innerText(), "⁉️Disruptor Role");
    await page.getByRole("button", { name: "← Back" }).click();
    assert.equal(await counter(page), "Page 2 of 9");
    await page.keyboard.press("Escape");
    await page.getByRole("heading", { name: "Academy", exact: true }).waitFor();
    // Reopening starts again at page 1.
    await openCourse(page, "Roles");
    assert.equal(await counter(page), "Page 1 of 9");
    await page.getByRole("button", { name: "Return to Courses" }).click();
    await page.getByRole("heading", { name: "Academy", exact: true }).waitFor();
    await context.close();
  });

  it("reads through every course to the end, each page at the top, every screenshot at its size", async () => {
    const { page, context } = await open();
    await openCourse(page, "Team Preparation");
    const pageCounts = [6, 9, 7, 7, 6];
    const shots = [];
    for (let course = 0; course < 5; course++) {
      for (let p = 0; p < pageCounts[course]; p++) {
        assert.equal(await counter(page), `Page ${p + 1} of ${pageCounts[course]}`);
        for (const img of await page.locator(".course__shot").all()) {
          await img.evaluate((el) => el.decode());
          shots.push(
            await img.evaluate((el) => ({
              src: el.getAttribute("src"),
              attr: [Number(el.getAttribute("width")), Number(el.getAttribute("height"))],
              natural: [el.naturalWidth, el.naturalHeight],
              shown: el.getBoundingClientRect().width,
              column: el.parentElement.clientWidth,
              alt: el.alt,
            })),
          );
        }
        const last = p === pageCounts[course] - 1;
        const label = !last ? "Next →" : course < 4 ? `Start Course ${course + 2} →` : "Finish";
        assert.equal(await forward(page).innerText(), label);
        await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
        await forward(page).click();
        if (!(course === 4 && last)) assert.equal(await page.evaluate(() => window.scrollY), 0);
      }
    }
    await page.getByRole("heading", { name: "Academy", exact: true }).waitFor();
    assert.equal(shots.length, 18);
    assert.equal(new Set(shots.map((s) => s.src)).size, 18);
    for (const s of shots) {
      assert.match(s.src, /^\/assets\/image\d+-[^/]+\.webp$/);
      assert.deepEqual(s.natural, s.attr, s.src);
      assert.ok(s.shown <= s.column + 0.5, `${s.src} is ${s.shown} wide in a ${s.column} column`);
      assert.match(s.alt, /^Screenshot from “.+”$/);
    }
    const narrow = shots.find((s) => s.attr[0] === 803);
    assert.deepEqual(narrow.attr, [803, 665]);
    assert.equal(narrow.alt, "Screenshot from “Online Play with Lobby”");
    await context.close();
  });

  it("opens the settings page, the chat and the recording through the shell", async () => {
    const { page, context } = await open();
    const start = page.url();
    await openCourse(page, "Trial by Fire");
    await page.getByRole("button", { name: "▶ Recording" }).click();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.getByRole("link", { name: "the settings page" }).click();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    assert.equal(await counter(page), "Page 6 of 6");
    await page.getByRole("link", { name: /^the Quorvale / }).click();
    assert.deepEqual(await openedUrls(page), [
      "https://video.example/quorvale/academy-live-5",
      "https://quorvale.example/settings/",
      "https://quorvale.example/chat",
    ]);
    assert.equal(page.url(), start);
    assert.match(await page.locator(".course__done").innerText(), /^🎉 /);
    await context.close();
  });

  it("reads a page aloud, stops on a second press, on paging and at the utterance's end", async () => {
    const { page, context } = await open();
    await openCourse(page, "Roles");
    await page.keyboard.press("ArrowRight");
    const listen = page.locator(".course__tools .btn").first();
    assert.equal(await listen.innerText(), "▶ Listen");
    assert.equal(await listen.getAttribute("title"), "Read this page aloud");

    await listen.click();
    assert.equal(await listen.innerText(), "◼ Stop");
    assert.equal(await listen.getAttribute("aria-pressed"), "true");
    let heard = await speech(page);
    assert.equal(heard.spoken.length, 1);
    assert.ok(Math.abs(heard.spoken[0].rate - 0.95) < 1e-6, `rate ${heard.spoken[0].rate}`);
    assert.match(heard.spoken[0].text, /^Bruiser Role\. A bruiser stands at the front/);
    assert.doesNotMatch(heard.spoken[0].text, /💪|\.\./);

    const cancels = heard.cancels;
    await listen.click();
    assert.equal(await listen.innerText(), "▶ Listen");
    assert.ok((await speech(page)).cancels > cancels);

    // Turning the page while speaking stops the speech; the late end of that utterance does not
    // clear the mark of the next one.
    await listen.click();
    const beforeTurn = (await speech(page)).cancels;
    await page.keyboard.press("ArrowRight");
    assert.equal(await listen.innerText(), "▶ Listen");
    assert.ok((await speech(page)).cancels > beforeTurn);
    await listen.click();
    await page.evaluate(() => window.__qvNative.finishSpeech(-2, true));
    assert.equal(await listen.innerText(), "◼ Stop");
    await page.evaluate(() => window.__qvNative.finishSpeech(-1));
    assert.equal(await listen.innerText(), "▶ Listen");
    heard = await speech(page);
    assert.match(heard.spoken.at(-1).text, /^Disruptor Role\. /);

    // Closing the screen cancels speech too.
    await listen.click();
    const beforeClose = (await speech(page)).cancels;
    await page.getByRole("button", { name: "← Menu" }).click();
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    assert.ok((await speech(page)).cancels > beforeClose);
    await context.close();
  });

  it("offers no Listen button without speech synthesis", async () => {
    const { page, context, errors } = await open({ config: { speech: false } });
    await openCourse(page, "Roles");
    assert.deepEqual(await page.locator(".course__tools .btn").allInnerTexts(), ["▶ Recording"]);
    assert.deepEqual(errors, []);
    await context.close();
  });
});
