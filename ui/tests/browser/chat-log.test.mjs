// The chat log after a flood, in a real browser: every line is kept, but only the lines in the
// log's view and a margin around them are drawn; scrolling draws the right lines in order and
// leaves no gap, the unread count and the filter hold, the newest line shows whenever the log
// changes, and a selection keeps its lines while the log scrolls away from them.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { chatLobby, floodChat, floodedChat } from "./chat-flood.mjs";
import { withBrowser } from "./harness.mjs";

describe("a long chat log", () => {
  const rig = withBrowser();

  /**
   * What the log draws: every drawn line's index and number, the lines that show in its view,
   * and whether those fill the view with no gap between them.
   */
  const drawn = (page) =>
    page.locator(".chat__log").evaluate((log) => {
      const box = log.getBoundingClientRect();
      const lines = [...log.querySelectorAll(".chat__line")].map((el) => ({
        index: Number(el.dataset.index),
        number: Number(el.textContent.match(/^Agrias line (\d+)/)?.[1]),
        text: el.textContent,
        rect: el.getBoundingClientRect(),
      }));
      const shown = lines.filter((l) => l.rect.bottom > box.top && l.rect.top < box.bottom);
      const gapless = shown.every(
        (l, i) => i === 0 || Math.abs(l.rect.top - shown[i - 1].rect.bottom) < 1,
      );
      // The view's inner edges: inside the border and the log's 10 px padding, less a pixel,
      // as lines of 19.5 px meet a whole-pixel scroll offset half a pixel off.
      const innerTop = box.top + log.clientTop + 10 + 1;
      const innerBottom = box.top + log.clientTop + log.clientHeight - 10 - 1;
      const filled =
        shown.length > 0 &&
        shown[0].rect.top <= innerTop &&
        shown.at(-1).rect.bottom >= innerBottom;
      return {
        count: lines.length,
        indexes: lines.map((l) => l.index),
        numbers: lines.map((l) => l.number),
        shown: shown.map((l) => l.number),
        texts: shown.map((l) => l.text),
        gapless,
        filled,
        scrollTop: log.scrollTop,
        atEnd: Math.abs(log.scrollHeight - log.clientHeight - log.scrollTop) < 1,
      };
    });

  /** Scrolls the log to `fraction` of its height and waits for the drawing to follow. */
  async function scrollLog(page, fraction) {
    await page.locator(".chat__log").evaluate((log, f) => {
      log.scrollTop = (log.scrollHeight - log.clientHeight) * f;
    }, fraction);
    await page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))),
    );
  }

  const consecutive = (numbers) => numbers.every((n, i) => i === 0 || n === numbers[i - 1] + 1);

  /**
   * The log's scroll offset and first line shown at each of the next `frames` animation frames.
   * Counted in frames, not time: whatever could move the view (a drawing that scrolls to the end
   * again, the windowing library settling a scroll it was asked for) acts from a frame, and the
   * library lets a scroll go after three frames that leave it where it is.
   */
  const framesOfLog = (page, frames) =>
    page.locator(".chat__log").evaluate(async (log, n) => {
      const seen = [];
      for (let i = 0; i < n; i++) {
        await new Promise((r) => requestAnimationFrame(r));
        const box = log.getBoundingClientRect();
        const first = [...log.querySelectorAll(".chat__line")].find(
          (el) => el.getBoundingClientRect().bottom > box.top,
        );
        seen.push({ scrollTop: log.scrollTop, first: first?.textContent ?? null });
      }
      return seen;
    }, frames);

  /**
   * Selects the drawn lines from `lines[0]` to `lines[1]` (their places among the lines drawn),
   * as a drag over them would, or clears the selection for `null`; returns the selected text
   * once the log has taken the change in: its "selectionchange" has been handled (the log
   * listens from when it was drawn, so it hears the event before the listener here, and React
   * draws what a handler of that event changes before the event goes on) and a frame has been
   * drawn since.
   */
  const selectLines = (page, lines) =>
    page.evaluate(
      (lines) =>
        new Promise((resolve) => {
          document.addEventListener(
            "selectionchange",
            () => requestAnimationFrame(() => resolve(getSelection().toString())),
            { once: true },
          );
          const selection = getSelection();
          selection.removeAllRanges();
          if (lines === null) return;
          const drawn = document.querySelectorAll(".chat__log .chat__line");
          const range = document.createRange();
          range.setStartBefore(drawn[lines[0]].firstChild);
          range.setEndAfter(drawn[lines[1]].lastChild);
          selection.addRange(range);
        }),
      lines,
    );

  it("unfolds 40,000 lines drawing only those in view, in order, with the count and the filter", async () => {
    const { page, context, errors, say } = await floodedChat(rig.browser, rig.url, 40_000);
    await page.getByRole("button", { name: /Chat/ }).click();
    await page.locator(".chat__log").getByText("Agrias line 40000", { exact: true }).waitFor();
    let d = await drawn(page);
    assert.ok(d.count < 100, `${d.count} lines drawn`);
    assert.equal(d.shown.at(-1), 40_000, "the newest line shows");
    assert.ok(d.atEnd && d.gapless && d.filled, JSON.stringify(d));
    assert.ok(consecutive(d.numbers), "drawn in order");
    assert.deepEqual(
      d.indexes,
      d.numbers.map((n) => n - 1),
    );
    assert.equal(await page.locator(".chat__badge").count(), 0, "opening reads them all");

    // Anywhere in the log, the lines drawn are the log's own, in order, filling the view.
    for (const fraction of [0, 0.25, 0.5, 0.999]) {
      await scrollLog(page, fraction);
      d = await drawn(page);
      assert.ok(d.count < 100, `${d.count} lines drawn at ${fraction}`);
      assert.ok(
        consecutive(d.numbers) && d.gapless && d.filled,
        `at ${fraction}: ${JSON.stringify(d)}`,
      );
      const middle = d.shown[Math.floor(d.shown.length / 2)];
      assert.ok(Math.abs(middle - 40_000 * fraction) < 200, `at ${fraction} line ${middle} shows`);
    }
    await scrollLog(page, 0);
    assert.equal((await drawn(page)).shown[0], 1, "the first line at the top");

    // Scrolled up, the view stays where the player put it, frame after frame.
    const before = (await drawn(page)).scrollTop;
    const frames = await framesOfLog(page, 12);
    assert.deepEqual(
      frames.filter((f) => f.scrollTop !== before || f.first !== "Agrias line 1"),
      [],
      `the view moved from ${before}`,
    );

    // The filter stars out what is drawn, wherever it lies in the log.
    await scrollLog(page, 19_999 / 40_000);
    const swearing = page.locator(".chat__line", { hasText: "line 20000" });
    assert.equal(await swearing.innerText(), "Agrias line 20000 well that was shit");
    await page.getByRole("button", { name: "Filter" }).click();
    await page.getByRole("button", { name: "Unfilter" }).waitFor();
    assert.equal(await swearing.innerText(), "Agrias line 20000 well that was s***");

    // A new line brings the newest line into view; folded, a line counts as unread.
    await say({ type: "chat", nickname: "Agrias", text: "line 40001" });
    await page.locator(".chat__log").getByText("Agrias line 40001", { exact: true }).waitFor();
    await page.waitForFunction(() => {
      const log = document.querySelector(".chat__log");
      return Math.abs(log.scrollHeight - log.clientHeight - log.scrollTop) < 1;
    });
    await page.getByRole("button", { name: /Chat/ }).click();
    await page.locator(".chat__log").waitFor({ state: "detached" });
    await say({ type: "chat", nickname: "Agrias", text: "line 40002" });
    await page.locator(".chat__badge", { hasText: /^1$/ }).waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("follows a flood into the open log, a line per task, down to its newest line", async () => {
    const { page, context, errors } = await chatLobby(rig.browser, rig.url);
    await page.getByRole("button", { name: /Chat/ }).click();
    await floodChat(page, 3000, { wrapEvery: 7, taskEach: true });
    await page.waitForFunction(() => {
      const log = document.querySelector(".chat__log");
      return Math.abs(log.scrollHeight - log.clientHeight - log.scrollTop) < 1;
    });
    const d = await drawn(page);
    assert.equal(d.shown.at(-1), 3000, "the newest line shows");
    assert.ok(d.gapless && d.filled && consecutive(d.numbers), JSON.stringify(d));
    assert.deepEqual(
      d.indexes,
      d.numbers.map((n) => n - 1),
    );
    assert.equal(await page.locator(".chat__badge").count(), 0, "nothing unread while open");
    await scrollLog(page, 0);
    assert.equal((await drawn(page)).shown[0], 1, "the first line at the top");
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("keeps a selection's lines drawn while the log scrolls away, and copies them whole", async () => {
    const { page, context, errors } = await floodedChat(rig.browser, rig.url, 600);
    await page.getByRole("button", { name: /Chat/ }).click();
    await page.locator(".chat__log").getByText("Agrias line 600", { exact: true }).waitFor();
    await scrollLog(page, 0);
    // Lines 3 to 5, as a drag over them would select them.
    const selected = await selectLines(page, [2, 4]);
    assert.match(selected, /^Agrias line 3\n?Agrias line 4\n?Agrias line 5$/);
    await scrollLog(page, 0.5);
    const d = await drawn(page);
    assert.ok(d.shown[0] > 250, `scrolled away to line ${d.shown[0]}`);
    assert.ok(d.numbers.includes(3) && consecutive(d.numbers), "the selected lines stay drawn");
    assert.equal(await page.evaluate(() => getSelection().toString()), selected);

    // Without a selection the window lets them go.
    assert.equal(await selectLines(page, null), "");
    await scrollLog(page, 0.6);
    assert.ok(!(await drawn(page)).numbers.includes(3));
    assert.deepEqual(errors, []);
    await context.close();
  });
});
