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
// short floods take turns, pair after pair, each in a fresh page; a ratio near 1 or below says
// receiving costs no more per line however long the log has grown (the short flood also carries
// the page's warming up, so a linear page comes out somewhat below 1).
import { resolve } from "node:path";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";
import { machineLine, median, pairedValues, ratioText } from "./pairs.mjs";

const { values: args } = parseArgs({
  options: {
    build: { type: "string" },
    lines: { type: "string", default: "40000" },
    pairs: { type: "string", default: "5" },
    shapes: { type: "string", default: "burst,tasks,open" },
  },
});
if (args.build) process.env.QV_PAGE_DIST = resolve(args.build, "ui", "dist");
const LONG = Number(args.lines);
const SHORT = 1000;
const SHAPES = {
  burst: { taskEach: false, open: false, label: "one burst, folded" },
  tasks: { taskEach: true, open: false, label: "a task per line, folded" },
  open: { taskEach: true, open: true, label: "a task per line, open" },
};
const shapes = args.shapes.split(",").map((name) => {
  if (!SHAPES[name]) throw new Error(`unknown shape ${name}`);
  return SHAPES[name];
});

const ui = fileURLToPath(new URL("../ui/", import.meta.url));
const { startServer, launchBrowser } = await import(
  `${ui}tests/browser/harness.mjs`
);
const { chatLobby, floodChat } = await import(
  `${ui}tests/browser/chat-flood.mjs`
);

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

const perLine = (ms, lines) => `${((ms / lines) * 1000).toFixed(0)} us a line`;

const { server, url } = await startServer();
const browser = await launchBrowser();
try {
  console.log(machineLine());
  const scale = LONG / SHORT;
  for (const shape of shapes) {
    const [long, short] = await pairedValues(
      () => floodOnce(browser, url, LONG, shape),
      async () => (await floodOnce(browser, url, SHORT, shape)) * scale,
      Number(args.pairs),
    );
    console.log(
      `${shape.label}: ${LONG} lines ${(median(long) / 1000).toFixed(2)} s (${perLine(median(long), LONG)}), ` +
        `${SHORT} lines ${(median(short) / scale).toFixed(0)} ms (${perLine(median(short), LONG)})`,
    );
    console.log(
      `  against ${SHORT} lines x ${scale}: ours ${(median(long) / 1000).toFixed(2)} s  ` +
        `ref ${(median(short) / 1000).toFixed(2)} s  ${ratioText(long, short)}`,
    );
  }
} finally {
  await browser.close();
  server.close();
}
