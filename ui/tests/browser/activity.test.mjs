// The activity dashboard in a real browser, fed through the fake native side: a published
// document, failure texts, malformed and hostile documents, ranges, the blame-it-on overlay,
// pointing, refreshing, and a picture of the dashboard for a person to look at.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { countCalls, openPage, resultsDir, withBrowser } from "./harness.mjs";
import { startTime } from "../fixtures.mjs";

const hour = 3_600_000;
const day = 24 * hour;

// The page's clock stands one second after `startTime` (Saturday 1 March 2025, 11:00 in
// Berlin, where the browser runs; Berlin is UTC+1 until the end of March).
const now = startTime + 1000;

// Busy at 20:00 UTC (21:00 in Berlin) every day, busiest on Friday evening, two matches then.
const hourlyPoints = Array.from({ length: 192 }, (_, k) => {
  const t = startTime - (192 - k) * hour;
  const d = new Date(t);
  const evening = d.getUTCHours() === 20;
  const friday = d.getUTCDay() === 5;
  return {
    t: new Date(t).toISOString(),
    peak: 5 + (evening ? 20 : 0) + (evening && friday ? 10 : 0),
    matches: evening ? 2 : 0,
  };
});
const dailyPoints = Array.from({ length: 120 }, (_, k) => ({
  t: new Date(startTime - 10 * hour - (120 - k) * day).toISOString(),
  peak: 20 + (k % 7),
  matches: 5,
}));
const monthlyPoints = Array.from({ length: 14 }, (_, k) => ({
  t: new Date(Date.UTC(2024, k, 1)).toISOString(),
  peak: 30 + k,
  matches: 150,
}));

const published = {
  source: "Quorvale <b>lobby</b>",
  generatedAt: new Date(startTime - 2 * hour).toISOString(),
  now: { online: 37, inMatch: 9 },
  totals: { matches: 1234, completed: 1080 },
  startSeconds: { median: 18, p90: 41, samples: 980 },
  startByFormat: [
    { name: "Standard", median: 17, p90: 29, samples: 700 },
    { name: "Melee", median: 24, p90: 52, samples: 280 },
  ],
  reasons: [
    { reason: "Opponent never opened the game", count: 96 },
    { reason: "Desync at the map screen", count: 38 },
    { reason: "Host's game crashed", count: 20 },
  ],
  formats: [
    { name: "Standard", count: 820 },
    { name: "Melee", count: 300 },
    { name: "Draft <i>beta</i>", count: 114 },
  ],
  hourly: hourlyPoints,
  daily: dailyPoints,
  monthly: monthlyPoints,
};

// Points of a series within the last `days` days before the page's "now", both ends included.
const within = (points, days) =>
  points.filter((p) => Date.parse(p.t) >= now - days * day && Date.parse(p.t) <= now);

// fetch_stats answers from the queue in native.data.replies, one entry per call: { text },
// { fail } (the failure text) or { hang: true } (no answer yet). The last entry repeats.
const scriptedStats = {
  fetch_stats: (_, native) => {
    const replies = native.data.replies;
    const next = replies.length > 1 ? replies.shift() : replies[0];
    if (next.hang) return new Promise(() => {});
    if (next.fail !== undefined) throw next.fail;
    return next.text;
  },
};

describe("the activity dashboard", () => {
  const rig = withBrowser();

  // Opens the page and the dashboard, with fetch_stats answering `replies` in turn.
  async function openDashboard(...replies) {
    const opened = await openPage(rig.browser, rig.url, {
      clock: { time: startTime },
      config: { data: { replies } },
      handlers: scriptedStats,
    });
    const { page } = opened;
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    await page
      .locator(".menuitem", { has: page.locator("strong", { hasText: /^Lobby Activity$/ }) })
      .click();
    await page.getByRole("heading", { name: "Lobby Activity" }).waitFor();
    return opened;
  }
  const documentText = (doc) => ({ text: JSON.stringify(doc) });

  // Each tile as "label | value | sub-line" (text content: the labels are upper-cased by CSS).
  const tiles = (page) =>
    page
      .locator(".tile")
      .evaluateAll((all) =>
        all.map((tile) => [...tile.children].map((c) => c.textContent).join(" | ")),
      );
  const pointsLine = (page) => page.locator(".spans__count").textContent();
  const chart = (page) => page.getByRole("img", { name: /^Players online per / });
  const rangeButton = (page, name) =>
    page.locator(".spans").getByRole("button", { name, exact: true });
  const blameButton = (page, name) =>
    page.locator(".blame").getByRole("button", { name, exact: true });

  it("draws a published document: head, tiles, chart, heat map, split and health", async () => {
    const { page, context, errors } = await openDashboard(documentText(published));
    await chart(page).waitFor();

    assert.equal(
      await page.locator(".dash__age").textContent(),
      "Published by Quorvale <b>lobby</b> 2 hours ago. Nothing here identifies a player — it is counts only.",
    );
    assert.equal(await page.locator(".dash__age b").textContent(), "Quorvale <b>lobby</b>");
    assert.equal(await page.locator(".dash__behind").count(), 0, "no older-build note");

    const week = within(hourlyPoints, 7);
    const weekMatches = week.reduce((s, p) => s + p.matches, 0);
    assert.equal(await pointsLine(page), `${week.length} points, one per hour`);
    assert.deepEqual(await tiles(page), [
      "Online now | 37 | 9 in a match",
      `Matches · 7 days | ${weekMatches}`,
      "Matches all time | 1,234 | Busiest: Fri around 9pm",
      "Time to start | 18s | Healthy",
    ]);
    assert.equal(await page.locator(".tile__value--good").textContent(), "18s");
    assert.equal(await rangeButton(page, "7 days").getAttribute("class"), "spans__pick is-on");

    const top = Math.max(...week.map((p) => p.peak));
    assert.equal(
      await chart(page).getAttribute("aria-label"),
      `Players online per hour, peaking at ${top}`,
    );
    assert.equal(
      await page.locator(".chart__note").first().textContent(),
      "Highest at once, per hour",
    );
    assert.equal(
      await page.locator(".chart__readout").first().textContent(),
      "Point at the chart for exact numbers",
    );

    // The heat map: every hour of the week was measured, the Friday evening cell is brightest.
    assert.equal(await page.locator(".heat__cell").count(), 168);
    assert.equal(await page.locator(".heat__cell--none").count(), 168 - week.length);
    const fridayNine = page.locator(".heat__row").nth(4).locator(".heat__cell").nth(21);
    assert.equal(await fridayNine.getAttribute("title"), "Fri 21:00 — 35 online");
    assert.equal(
      await fridayNine.evaluate((e) => getComputedStyle(e).backgroundColor),
      "rgb(247, 205, 119)",
    );
    await fridayNine.hover();
    assert.equal(
      await page.locator(".heat .chart__readout").textContent(),
      "Fri 9pm — 35 online at once",
    );
    await page.locator(".dash__age").hover();
    assert.equal(
      await page.locator(".heat .chart__readout").textContent(),
      "Point at an hour for its number",
    );

    // The format split, names as text.
    assert.equal(
      await page.locator(".split .chart__note").textContent(),
      "1,234 matches, all time",
    );
    assert.deepEqual(await page.locator(".split__item").allTextContents(), [
      "Standard820 · 66%",
      "Melee300 · 24%",
      "Draft <i>beta</i>114 · 9%",
    ]);
    assert.equal(await page.locator(".split__part").first().getAttribute("title"), "Standard: 820");

    // The health fold-out starts closed.
    const toggle = page.getByRole("button", { name: /How the lobby is behaving/ });
    assert.equal(await toggle.textContent(), "▸ How the lobby is behaving");
    assert.equal(await page.locator(".gauge").count(), 0);
    await toggle.click();
    assert.equal(await toggle.textContent(), "▾ How the lobby is behaving");
    const gauges = await page.locator(".gauge").allTextContents();
    assert.deepEqual(gauges, [
      "Time to start a match0scalled off at 60sHalf start within 18s, nine in ten within 41s.Over 980 starts",
      "Matches that reach the battle88%1,080 of 1,234 agreed matches actually started.",
    ]);
    assert.equal(
      await page.locator(".gauge__marker").getAttribute("title"),
      "9 in 10 start within 41s",
    );
    assert.deepEqual(await page.locator(".byformat tbody tr").allInnerTexts(), [
      "Standard\t17s\t29s\t700",
      "Melee\t24s\t52s — slow\t280",
    ]);
    assert.equal(await page.locator(".byformat__slow").textContent(), "52s — slow");
    assert.equal(
      await page.locator(".pareto__close").textContent(),
      "62% of them come down to one cause — opponent never opened the game",
    );
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("switches ranges from the figures it holds, without fetching again", async () => {
    const { page, context } = await openDashboard(documentText(published));
    await chart(page).waitFor();

    await rangeButton(page, "30 days").click();
    const month = within(dailyPoints, 30);
    assert.equal(await pointsLine(page), `${month.length} points, one per day`);
    assert.equal((await tiles(page))[1], `Matches · 30 days | ${month.length * 5}`);
    assert.equal(await page.locator(".heat").count(), 0, "no heat map for daily points");
    assert.equal(
      (await tiles(page))[2],
      "Matches all time | 1,234",
      "no busiest hour without hourly points",
    );

    await rangeButton(page, "All time").click();
    assert.equal(await pointsLine(page), "14 points, one per month");
    assert.deepEqual(
      await page.locator(".chart__axis").allTextContents(),
      ["2024", "2025"],
      "years at each January",
    );

    await rangeButton(page, "24 hours").click();
    assert.equal(await pointsLine(page), `${within(hourlyPoints, 1).length} points, one per hour`);

    // A custom range with its dates the wrong way round: the two moments are swapped, so it
    // runs from the end of 2 January to the start of 31 January (Berlin), "in range".
    await rangeButton(page, "Custom").click();
    assert.equal((await tiles(page))[1].split(" | ")[0], "Matches · in range");
    await page.getByLabel("From").fill("2025-01-31");
    await page.getByLabel("To").fill("2025-01-02");
    const custom = dailyPoints.filter(
      (p) =>
        Date.parse(p.t) >= Date.parse("2025-01-02T22:59:59Z") &&
        Date.parse(p.t) <= Date.parse("2025-01-30T23:00:00Z"),
    );
    assert.equal(custom.length, 28);
    assert.equal(await pointsLine(page), `${custom.length} points, one per day`);

    // Back to the preset: the dates are kept but no longer shown.
    await rangeButton(page, "7 days").click();
    assert.equal(await page.getByLabel("From").count(), 0);
    assert.equal(await countCalls(page, "fetch_stats"), 1);
    await context.close();
  });

  it("blames a factor: overlay, legend, verdict, and the pick survives a range change", async () => {
    const { page, context } = await openDashboard(documentText(published));
    await chart(page).waitFor();
    const axis = () => page.locator(".chart__grid text").allTextContents();
    assert.deepEqual(await axis(), ["0", "9", "18", "27"]);

    await blameButton(page, "Time of day").click();
    assert.equal(await blameButton(page, "Time of day").getAttribute("aria-pressed"), "true");
    assert.equal(
      await blameButton(page, "Moon").getAttribute("title"),
      "How much of the moon is lit. The classic thing to blame.",
    );
    assert.deepEqual(await page.locator(".legend__item").allTextContents(), [
      "Players",
      "Time of day",
    ]);
    assert.equal(
      await page.locator(".chart__note").first().textContent(),
      "Both lines scaled to their own range, so the shapes can be compared",
    );
    assert.deepEqual(await axis(), ["0%", "25%", "50%", "75%", "100%"]);
    assert.equal(await page.locator(".chart__factor").count(), 1);
    const verdict = await page.locator(".blame__verdict").textContent();
    assert.match(
      verdict,
      /^r = 0\.\d\d (A faint tendency towards|A real pattern:) more players\.? How close it is to 8pm your time\./,
    );

    // Pointing left of the first point reads the first point, with the factor's words.
    // Points at a share of the chart's width, halfway down (scrolling it into view first).
    const pointAt = async (share) => {
      const { width, height } = await chart(page).boundingBox();
      await chart(page).hover({ position: { x: width * share, y: height / 2 } });
    };
    await pointAt(0.003);
    const first = within(hourlyPoints, 7)[0];
    assert.equal(
      await page.locator(".chart__readout").first().textContent(),
      `${first.peak} online · ${first.matches} matches · Time of day: 8.0h from 8pm · Sat 12 PM`,
    );
    assert.equal(await page.locator(".chart__dot").count(), 2);
    await pointAt(0.999);
    assert.match(await page.locator(".chart__readout").first().textContent(), / · Sat 10 AM$/);
    await page.locator(".dash__age").hover();
    assert.equal(
      await page.locator(".chart__readout").first().textContent(),
      "Point at the chart for exact numbers",
    );

    // A factor that does not change over the points (Monday to Thursday against the weekend):
    // no line and no correlation. The pick survives the change of range.
    await blameButton(page, "Weekend").click();
    await rangeButton(page, "Custom").click();
    await page.getByLabel("From").fill("2025-02-24");
    await page.getByLabel("To").fill("2025-02-27");
    assert.equal(await pointsLine(page), "96 points, one per hour");
    assert.equal(await blameButton(page, "Weekend").getAttribute("aria-pressed"), "true");
    assert.equal(await page.locator(".chart__factor").count(), 0);
    assert.deepEqual(await axis(), ["0", "7", "14", "21"], "players on their own scale again");
    assert.equal(
      await page.locator(".blame__verdict").textContent(),
      "— Nothing to compare — this didn't change over this range. Saturday and Sunday. Also a real relationship, and also here for comparison.",
    );

    // Pressing the picked factor again unpicks it.
    await blameButton(page, "Weekend").click();
    assert.equal(await page.locator(".legend").count(), 0);
    assert.equal(await page.locator(".blame__verdict").count(), 0);
    await context.close();
  });

  it("shows a failure text of fetch_stats unchanged", async () => {
    const failure =
      "The site returned HTTP status server error (503) for url (https://releases.quorvale.example/installer/stats.json?t=1740823200000-2) <script>alert(1)</script>";
    const { page, context, errors } = await openDashboard({ fail: failure });
    const alert = page.locator(".alert--quiet");
    await alert.waitFor();
    assert.deepEqual(await alert.locator("p").allTextContents(), [
      "No figures to show yet",
      failure,
    ]);
    assert.equal(await page.locator(".dash__age b").textContent(), "the lobby");
    assert.equal(await page.getByRole("alert").count(), 0, "not the page's error line");
    assert.equal(await page.locator(".tiles").count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("reports a document that is not JSON with the parser's text", async () => {
    const { page, context, errors } = await openDashboard({ text: "<html>Bad gateway</html>" });
    const alert = page.locator(".alert--quiet");
    await alert.waitFor();
    const [title, text] = await alert.locator("p").allTextContents();
    assert.equal(title, "No figures to show yet");
    assert.match(text, /JSON/);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("says there is nothing to show for an empty document", async () => {
    for (const doc of [{}, { totals: { matches: 0 }, hourly: [] }]) {
      const { page, context } = await openDashboard(documentText(doc));
      await page.getByText("Nothing to show yet").waitFor();
      assert.equal(
        await page.locator(".alert--quiet p").nth(1).textContent(),
        "The lobby hasn't recorded anything so far. Figures appear here as people play — there is nothing to set up on your end.",
      );
      assert.equal(await page.locator(".spans").count(), 0);
      await context.close();
    }
  });

  it("draws a hostile document without stopping: wrong types read as missing", async () => {
    const hostile = {
      source: { name: "x" },
      generatedAt: "soon",
      now: { online: "lots", inMatch: null },
      totals: { matches: 7, completed: "all" },
      startSeconds: [18],
      startByFormat: [null, { name: 3, p90: "31" }],
      reasons: [{ reason: "<img src=x onerror=alert(1)>", count: "9" }, 5],
      formats: [{ name: "Standard", count: "__inf__" }],
      hourly: [
        { t: "never", peak: 9 },
        { t: new Date(startTime - 3 * hour).toISOString(), peak: "9", matches: {} },
        { t: new Date(startTime - 2 * hour).toISOString(), peak: "-__inf__" },
        "2025-03-01T08:00:00Z",
      ],
    };
    // JSON reads 1e999 as an infinite number, which JSON.stringify cannot write.
    const text = JSON.stringify(hostile)
      .replace('"__inf__"', "1e999")
      .replace('"-__inf__"', "-1e999");
    const { page, context, errors } = await openDashboard({ text });
    await chart(page).waitFor();
    assert.equal(
      await page.locator(".dash__age").textContent(),
      "Published by the lobby. Nothing here identifies a player — it is counts only.",
    );
    assert.equal(await pointsLine(page), "2 points, one per hour");
    assert.deepEqual(await tiles(page), [
      "Online now | —",
      "Matches · 7 days | 0",
      "Matches all time | 7",
      "Time to start | —",
    ]);
    assert.equal(
      await chart(page).getAttribute("aria-label"),
      "Players online per hour, peaking at 4",
    );
    assert.equal(await page.locator(".split").count(), 0, "no format with a count");
    assert.match(
      await page.locator(".dash__behind").textContent(),
      /isn't sending anything longer than a fortnight\./,
    );
    await page.getByRole("button", { name: /How the lobby is behaving/ }).click();
    assert.equal(await page.locator(".gauge__share").textContent(), "—");
    assert.deepEqual(await page.locator(".byformat tbody tr").allInnerTexts(), ["\t—\t—\t—"]);
    assert.equal(
      await page.locator(".pareto__reason").textContent(),
      "<img src=x onerror=alert(1)>",
    );
    assert.equal(await page.locator(".pareto img").count(), 0);
    assert.equal(await page.locator(".pareto__close").count(), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  it("refreshes: Checking… while loading; a failed refresh keeps the figures and shows no error", async () => {
    const { page, context } = await openDashboard(documentText(published), { hang: true });
    await chart(page).waitFor();
    await rangeButton(page, "30 days").click();
    await blameButton(page, "Moon").click();

    const refresh = page.locator(".dash__head button");
    await refresh.click();
    assert.equal(await refresh.textContent(), "Checking…");
    assert.equal(await refresh.isDisabled(), true);
    assert.equal(await page.locator(".tiles").count(), 1, "the figures stay while loading");
    await context.close();

    const second = await openDashboard(
      documentText(published),
      documentText({ ...published, now: { online: 41 } }),
      { fail: "Couldn't reach the Quorvale site." },
    );
    await chart(second.page).waitFor();
    await rangeButton(second.page, "30 days").click();
    await blameButton(second.page, "Moon").click();
    const again = second.page.locator(".dash__head button");
    await again.click();
    await second.page.locator(".tile__value", { hasText: "41" }).waitFor();
    // The range and the factor stay through a refresh.
    assert.equal(await rangeButton(second.page, "30 days").getAttribute("aria-pressed"), "true");
    assert.equal(await blameButton(second.page, "Moon").getAttribute("aria-pressed"), "true");
    await again.click();
    await second.page.getByRole("button", { name: "Refresh" }).waitFor();
    assert.equal(await second.page.locator(".alert--quiet").count(), 0);
    assert.equal(await second.page.getByText("Couldn't reach").count(), 0);
    assert.equal((await tiles(second.page))[0], "Online now | 41");
    assert.equal(await countCalls(second.page, "fetch_stats"), 3);
    await second.context.close();
  });

  it("goes back to the menu without reloading anything", async () => {
    const { page, context } = await openDashboard(documentText(published));
    await chart(page).waitFor();
    const before = await countCalls(page, "get_state");
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.getByRole("heading", { name: "Welcome to the war table" }).waitFor();
    await page.clock.runFor(100);
    assert.equal(await countCalls(page, "get_state"), before);
    assert.equal(await countCalls(page, "fetch_stats"), 1);
    await context.close();
  });

  it("saves a picture of the dashboard at the window's size", async () => {
    const { page, context, errors } = await openDashboard(documentText(published));
    await chart(page).waitFor();
    await blameButton(page, "Time of day").click();
    await page.getByRole("button", { name: /How the lobby is behaving/ }).click();
    const { width, height } = await chart(page).boundingBox();
    await chart(page).hover({ position: { x: width * 0.62, y: height / 2 } });
    await page.locator(".chart__dot").first().waitFor();
    await mkdir(resultsDir, { recursive: true });
    await page.screenshot({ path: join(resultsDir, "activity.png"), fullPage: true });
    assert.deepEqual(errors, []);
    await context.close();
  });
});
