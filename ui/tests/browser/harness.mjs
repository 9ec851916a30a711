// Browser-test rig: serves the built page (dist.mjs names it) on 127.0.0.1, starts Debian's
// chromium through playwright-core, and installs the fake native side before the page loads.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";
import { fakeNativeScript } from "../fakeNative.mjs";
import { pageDist } from "./dist.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const dist = pageDist;
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webp": "image/webp",
};

async function serve(req, res) {
  const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
  const file = normalize(join(dist, path === "/" ? "index.html" : path));
  if (!file.startsWith(dist)) {
    res.writeHead(404).end();
    return;
  }
  try {
    const body = await readFile(file);
    res.writeHead(200, { "content-type": types[extname(file)] || "application/octet-stream" });
    res.end(body);
  } catch {
    res.writeHead(404).end();
  }
}

export async function startServer() {
  // A path that does not decode is a bad request.
  const server = createServer(
    (req, res) => void serve(req, res).catch(() => res.writeHead(400).end()),
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

// How long a step may wait for what it waits for: far beyond what the slowest loaded machine
// takes (seconds), so that only a step whose condition never comes fails, and it fails with
// what it waited for instead of holding the run until the job's own limit.
const STEP_LIMIT_MS = 5 * 60 * 1000;

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    // A loaded machine starts the browser slowly, not wrongly.
    timeout: STEP_LIMIT_MS,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/**
 * Starts the server and the browser before a file's tests and ends them after; the returned
 * object carries `url` and `browser` once the tests run.
 */
export function withBrowser() {
  const rig = {};
  before(async () => {
    Object.assign(rig, await startServer());
    rig.browser = await launchBrowser();
  });
  after(async () => {
    await rig.browser?.close();
    rig.server?.close();
  });
  return rig;
}

/**
 * Holds the page clock of `context`, which has no page yet, at one second after `time`: every
 * page of the context starts with its clock standing there, and it moves only when the test
 * moves it (page.clock.runFor). Installed and paused where no page runs it, the clock cannot
 * pass that moment however long the machine takes between the two calls; in a running page
 * it would run from `time` in between, and pausing fails once it has gone past.
 */
async function holdClock(context, time) {
  if (context.pages().length > 0) throw new Error("the clock is held before the first page");
  await context.clock.install({ time });
  await context.clock.pauseAt(time + 1000);
}

// Opens the page with the fake native side (../fakeNative.mjs, configured by `config`), at the window's size, in locale en-US and a fixed time
// zone. `handlers` maps command names to functions (args, native) => reply; they run inside the
// page, so they may use only their arguments. With `clock` ({ time }), the page's clock is held
// from before the page loads at one second after `time` (holdClock). `init`, a function, runs in
// the page before its scripts (to stand in for a platform facility). Every wait on the page
// lasts until what it waits for comes (STEP_LIMIT_MS): a loaded machine is slow, not wrong.
export async function openPage(browser, url, { config = {}, handlers = {}, clock, init } = {}) {
  const context = await browser.newContext({
    viewport: { width: 820, height: 720 },
    locale: "en-US",
    timezoneId: "Europe/Berlin",
    reducedMotion: "reduce",
  });
  context.setDefaultTimeout(STEP_LIMIT_MS);
  if (clock) await holdClock(context, clock.time);
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const handlerSource = `{${Object.entries(handlers)
    .map(([name, fn]) => `${JSON.stringify(name)}: (${fn.toString()})`)
    .join(",")}}`;
  await page.addInitScript({ content: fakeNativeScript(config, handlerSource) });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(url);
  return { page, context, errors };
}

/**
 * Moves a held page clock on a frame at a time until `ready()` holds. With the clock held, what
 * the page draws at its next frame is drawn only as the clock moves, and the page may ask for
 * that frame only after a move (its drawing is a task of its own), so the clock moves again
 * until the drawing is there. Fails after a second of page time.
 */
export async function framesUntil(page, ready) {
  for (let frame = 0; !(await ready()); frame++) {
    if (frame === 60) throw new Error("not drawn within a second of page time");
    await page.clock.runFor(16);
  }
}

export const calls = (page) => page.evaluate(() => window.__qvCalls);

/** The names of the calls made so far, in order. */
export const callNames = async (page) => (await calls(page)).map((c) => c.name);

/** The arguments of every call of `name` so far, in order. */
export const argsOf = async (page, name) =>
  (await calls(page)).filter((c) => c.name === name).map((c) => c.args);

/** The addresses handed to the shell's opener so far. */
export const openedUrls = async (page) =>
  (await argsOf(page, "plugin:opener|open_url")).map((args) => args.url);

/** How many calls of `name` were made so far. */
export const countCalls = async (page, name) =>
  (await calls(page)).filter((c) => c.name === name).length;

/** Delivers a native event to the page's listeners. */
export const emitEvent = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__QV__.emit(e, p), [event, payload]);

/** Where pictures for a person to look at are kept (not compared with anything). */
export const resultsDir = join(here, "..", "..", "test-results");
