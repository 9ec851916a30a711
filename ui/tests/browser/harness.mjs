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

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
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

// Opens the page with the fake native side (../fakeNative.mjs, configured by `config`), at the window's size, in locale en-US and a fixed time
// zone. `handlers` maps command names to functions (args, native) => reply; they run inside the
// page, so they may use only their arguments. With `clock` ({ time }), the page's clock is
// installed before the page loads and held at one second after `time`: it moves only when the
// test moves it (page.clock.runFor). `init`, a function, runs in the page before its scripts
// (to stand in for a platform facility).
export async function openPage(browser, url, { config = {}, handlers = {}, clock, init } = {}) {
  const context = await browser.newContext({
    viewport: { width: 820, height: 720 },
    locale: "en-US",
    timezoneId: "Europe/Berlin",
    reducedMotion: "reduce",
  });
  const page = await context.newPage();
  if (clock) {
    // Paused before the page loads, so a slow load cannot run the clock past the moment the
    // tests expect (pausing afterwards fails when the load took longer than that second).
    await page.clock.install({ time: clock.time });
    await page.clock.pauseAt(clock.time + 1000);
  }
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
