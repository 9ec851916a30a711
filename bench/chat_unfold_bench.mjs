// Unfolding a long chat log in the lobby view, in Debian's chromium through playwright-core:
// a partner floods the folded chat with 40,000 lines, then the player unfolds it.
//
//   node bench/chat_unfold_bench.mjs --build DIR [--lines N] [--pairs N]
//
// Serves the page the build made (DIR/ui/dist; ui/dist without --build) to the browser rig of
// the page's tests. Two figures:
// - Time to unfold: from the click on the chat's toggle until the newest line is drawn in the
//   log and the frame after it has been painted, and the longest task meanwhile, during which
//   the page answered nothing. The long log is timed in turns with a log of
//   100 lines in a second page, pair after pair, so the ratio says how much a long log costs
//   over a short one. Goal: the long log's median under 100 ms.
// - Memory of the long log's page, once: the script heap (after a forced collection) and the
//   document's nodes while folded, unfolded and folded again, and the renderer process's peak
//   and resident memory across the unfolding (its high-water mark reset just before).
import { readFileSync, writeFileSync, readdirSync } from "node:fs";
import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";
import { machineLine, median, pairedValues, ratioText } from "./pairs.mjs";

const { values: args } = parseArgs({
  options: {
    build: { type: "string" },
    lines: { type: "string", default: "40000" },
    pairs: { type: "string", default: "7" },
  },
});
if (args.build) process.env.QV_PAGE_DIST = resolve(args.build, "ui", "dist");
const LONG = Number(args.lines);
const SHORT = 100;
const PAIRS = Number(args.pairs);
const GOAL_MS = 100;

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const { startServer, launchBrowser } = await import(
  `${ui}tests/browser/harness.mjs`
);
const { floodedChat } = await import(`${ui}tests/browser/chat-flood.mjs`);

const MiB = 1024 * 1024;

/** The page with `count` lines flooded into its folded chat, every 7th of them wrapping. */
async function floodedLobby(browser, url, count) {
  const started = Date.now();
  const opened = await floodedChat(browser, url, count, { wrapEvery: 7 });
  const floodSeconds = (Date.now() - started) / 1000;
  const cdp = await opened.page.context().newCDPSession(opened.page);
  await cdp.send("Performance.enable");
  return { ...opened, cdp, floodSeconds, last: count };
}

/**
 * Clicks the chat's toggle and returns the milliseconds until line `last` is drawn inside the
 * log's visible box and one more frame has been painted (`ms`), and the longest task the page
 * ran meanwhile (`longest`: the longest time it answered nothing; 0 when no task took 50 ms,
 * the shortest the browser reports).
 */
const unfold = (page, last) =>
  page.evaluate(async (n) => {
    const newest = new RegExp(`^Agrias line ${n}(\\D|$)`);
    const frame = () =>
      new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const shown = () => {
      const log = document.querySelector(".chat__log");
      if (!log) return false;
      const box = log.getBoundingClientRect();
      return [...log.querySelectorAll(".chat__line")].some((line) => {
        const r = line.getBoundingClientRect();
        return (
          newest.test(line.textContent) &&
          r.top >= box.top &&
          r.bottom <= box.bottom + 1
        );
      });
    };
    const tasks = [];
    const watch = new PerformanceObserver((list) =>
      tasks.push(...list.getEntries()),
    );
    watch.observe({ type: "longtask" });
    const toggle = document.querySelector(".chat__toggle");
    const t0 = performance.now();
    toggle.click();
    for (let i = 0; i < 600 && !shown(); i++) await frame();
    if (!shown()) throw new Error("the newest line never showed");
    await frame();
    const ms = performance.now() - t0;
    tasks.push(...watch.takeRecords());
    watch.disconnect();
    return { ms, longest: Math.max(0, ...tasks.map((t) => t.duration)) };
  }, last);

const fold = async (page) => {
  await page.locator(".chat__toggle").click();
  await page.locator(".chat__log").waitFor({ state: "detached" });
};

async function heap(cdp) {
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.collectGarbage");
  const usage = await cdp.send("Runtime.getHeapUsage");
  const { metrics } = await cdp.send("Performance.getMetrics");
  const metric = (name) => metrics.find((m) => m.name === name)?.value ?? NaN;
  return {
    script: usage.usedSize / MiB,
    embedder: (usage.embedderHeapUsedSize ?? NaN) / MiB,
    nodes: metric("Nodes"),
  };
}

// The renderer processes of our browser: descendants of this process whose command line says
// they render.
function rendererPids() {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The parent's id is the second field after the command's name in parentheses.
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parents.set(
        Number(name),
        Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]),
      );
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0)
      if (p === process.pid) return true;
    return false;
  };
  return [...parents.keys()].filter((pid) => {
    if (pid === process.pid || !ours(pid)) return false;
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(
        "--type=renderer",
      );
    } catch {
      return false;
    }
  });
}
// One figure of a process's status in MiB; 0 for a process that has gone.
function status(pid, key) {
  try {
    const text = readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(text.match(new RegExp(`${key}:\\s+(\\d+)`))[1]) / 1024;
  } catch {
    return 0;
  }
}
const resetPeak = (pid) => {
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    return true;
  } catch {
    return false;
  }
};

const taskText = (ms) => (ms > 0 ? `${ms.toFixed(0)} ms` : "under 50 ms");

const fmt = (h) =>
  `script heap ${h.script.toFixed(1)} MiB, embedder heap ${h.embedder.toFixed(1)} MiB, ${h.nodes} nodes`;

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  console.log(machineLine());

  // Memory, in a page of its own: the only renderer while it is measured.
  const before = new Set(rendererPids());
  const big = await floodedLobby(browser, url, LONG);
  const own = rendererPids().filter((p) => !before.has(p));
  console.log(
    `flood of ${LONG} lines into the folded chat: ${big.floodSeconds.toFixed(1)} s`,
  );
  const folded = await heap(big.cdp);
  const rssBefore = own.reduce((a, p) => a + status(p, "VmRSS"), 0);
  const peakReset = own.length > 0 && own.every(resetPeak);
  const firstUnfold = await unfold(big.page, big.last);
  const open = await heap(big.cdp);
  const peak = own.reduce((a, p) => a + status(p, "VmHWM"), 0);
  await fold(big.page);
  const refolded = await heap(big.cdp);
  const rssAfter = own.reduce((a, p) => a + status(p, "VmRSS"), 0);
  console.log(
    `first unfold of ${LONG} lines: ${firstUnfold.ms.toFixed(1)} ms, longest task ${taskText(firstUnfold.longest)}`,
  );
  console.log(`folded:          ${fmt(folded)}`);
  console.log(`unfolded:        ${fmt(open)}`);
  console.log(`folded again:    ${fmt(refolded)}`);
  console.log(
    `renderer: resident ${rssBefore.toFixed(0)} MiB before unfolding, ` +
      `peak ${peakReset ? peak.toFixed(0) : "?"} MiB while unfolding, ` +
      `resident ${rssAfter.toFixed(0)} MiB folded again (${own.length} process${own.length === 1 ? "" : "es"})`,
  );

  // Time to unfold, the long log and a short one in turns.
  const small = await floodedLobby(browser, url, SHORT);
  const unfoldAndFold = (side) => async () => {
    const run = await unfold(side.page, side.last);
    await fold(side.page);
    return run;
  };
  const [longRuns, shortRuns] = await pairedValues(
    unfoldAndFold(big),
    unfoldAndFold(small),
    PAIRS,
  );
  const longMs = longRuns.map((r) => r.ms);
  const shortMs = shortRuns.map((r) => r.ms);
  const longTasks = longRuns.map((r) => r.longest);
  const shortTasks = shortRuns.map((r) => r.longest);
  const verdict = median(longMs) < GOAL_MS ? "ok" : "OVER GOAL";
  console.log(
    `unfold ${LONG} lines: median ${median(longMs).toFixed(1)} ms, max ${Math.max(...longMs).toFixed(1)} ms ` +
      `(goal < ${GOAL_MS} ms, n=${longMs.length})  ${verdict}; longest task ${taskText(Math.max(...longTasks))}`,
  );
  console.log(
    `against ${SHORT} lines: ours ${median(longMs).toFixed(1)} ms  ref ${median(shortMs).toFixed(1)} ms  ` +
      `${ratioText(longMs, shortMs)}; ` +
      `longest task ${taskText(Math.max(...shortTasks))} with ${SHORT} lines`,
  );
  await big.context.close();
  await small.context.close();
} finally {
  await browser.close();
  server.close();
}
