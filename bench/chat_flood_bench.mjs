// Receiving a partner's flood of chat lines in the lobby view, in Debian's chromium through
// playwright-core: is its cost linear in the number of lines?
//
//   node bench/chat_flood_bench.mjs --build DIR [--lines N] [--pairs N] [--shapes LIST]
//
// Serves the page the build made (DIR/ui/dist; ui/dist without --build) to the browser rig of
// the page's tests. Each line goes through the page's own event path: `__QV__.emit` of
// "lobby:message", the lobby view's listener, its step and its drawing. The time runs from the
// first line until the page shows the last (the unread badge counts them all, or the open log
// draws the last line) and the frame after it has been painted. Three shapes of flood:
// - burst: every line in one task (as the chat log's browser test sends them);
// - tasks: each line in a task of its own, as the shell's script evaluations deliver them;
// - open:  as tasks, into the chat while it is unfolded.
// The reference is linear: a flood of 1,000 lines in a fresh page, scaled up to N. Long and
// short floods alternate, pair after pair, each in a fresh page; a ratio near 1 says receiving
// costs the same per line however long the log has grown.
import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";
import { loadavg } from "node:os";

const { values: args } = parseArgs({
  options: {
    build: { type: "string" },
    lines: { type: "string", default: "40000" },
    pairs: { type: "string", default: "3" },
    shapes: { type: "string", default: "burst,tasks,open" },
  },
});
if (args.build) process.env.QV_PAGE_DIST = resolve(args.build, "ui", "dist");
const LONG = Number(args.lines);
const SHORT = 1000;
const PAIRS = Math.max(1, Number(args.pairs));
const SHAPES = {
  burst: { taskEach: false, open: false, label: "one burst, folded" },
  tasks: { taskEach: true, open: false, label: "a task per line, folded" },
  open: { taskEach: true, open: true, label: "a task per line, open" },
};
const shapes = args.shapes.split(",").map((name) => {
  if (!SHAPES[name]) throw new Error(`unknown shape ${name}`);
  return [name, SHAPES[name]];
});

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const { startServer, launchBrowser } = await import(
  `${ui}tests/browser/harness.mjs`
);
const { chatLobby, floodChat } = await import(
  `${ui}tests/browser/chat-flood.mjs`
);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2
    ? s[(s.length - 1) / 2]
    : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

/** Milliseconds for `count` lines of one shape, in a page of its own. */
async function floodOnce(browser, url, count, shape) {
  const { page, context, errors } = await chatLobby(browser, url);
  try {
    if (shape.open) await page.getByRole("button", { name: /Chat/ }).click();
    const ms = await floodChat(page, count, {
      wrapEvery: 7,
      taskEach: shape.taskEach,
    });
    if (errors.length) throw errors[0];
    return ms;
  } finally {
    await context.close();
  }
}

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  const load = loadavg();
  console.log(`load average ${load[0].toFixed(1)} / ${load[1].toFixed(1)}`);
  const scale = LONG / SHORT;
  for (const [, shape] of shapes) {
    const long = [];
    const short = [];
    for (let i = 0; i < PAIRS; i++) {
      const order = [
        [LONG, long],
        [SHORT, short],
      ];
      if (i % 2) order.reverse();
      for (const [count, into] of order)
        into.push(await floodOnce(browser, url, count, shape));
    }
    const ratios = long.map((ms, i) => ms / (short[i] * scale));
    console.log(
      `${shape.label}: ${LONG} lines median ${(median(long) / 1000).toFixed(2)} s ` +
        `(${((median(long) / LONG) * 1000).toFixed(0)} us a line), ` +
        `${SHORT} lines ${median(short).toFixed(0)} ms (${((median(short) / SHORT) * 1000).toFixed(0)} us a line)`,
    );
    console.log(
      `  against ${SHORT} lines x ${scale}: ours ${(median(long) / 1000).toFixed(2)} s  ` +
        `ref ${((median(short) * scale) / 1000).toFixed(2)} s  ` +
        `ratio min ${Math.min(...ratios).toFixed(2)} median ${median(ratios).toFixed(2)} (n=${ratios.length})`,
    );
  }
} finally {
  await browser.close();
  server.close();
}
