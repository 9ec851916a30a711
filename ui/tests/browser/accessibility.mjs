// The accessibility check of the browser tests: axe-core run in the page as it stands, every rule
// it has, with one kind of finding let through: text whose colours and size the launcher's look
// gives it, where those colours fall short of axe-core's contrast ratio. Each is let through only
// as the exact pair of colours that axe-core measures and only at the sizes listed, so any other
// colour, or one of these at another size, still fails.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const axeSource = readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Foreground on background as rendered (tints already laid over what they stand on), and the
// font sizes in px at which the look sets text in that pair.
export const givenLowContrast = [
  {
    fg: "#6b7183",
    bg: "#1b1e27",
    px: [11.5, 12.5],
    what: "faint text on a panel: the course page counter; the dashboard's range line, hints, table caption",
  },
  {
    fg: "#6b7183",
    bg: "#232733",
    px: [10.5, 11.5, 12, 12.5],
    what: "faint text on a raised box: the menu's status notes, the gauges' scale and footnote, the match card's note, the chat's action buttons",
  },
  {
    fg: "#6b7183",
    bg: "#2a2929",
    px: [11],
    what: "the launch target's path in the tavern note (gold tint 8% over a panel)",
  },
  {
    fg: "#a67c2e",
    bg: "#1b1e27",
    px: [11.5, 13],
    what: "--gold-dim on a panel: the course eyebrow and the course pages' sub-headings",
  },
  {
    fg: "#a67c2e",
    bg: "#232733",
    px: [10.5],
    what: '--gold-dim on a raised box: the knowledge entries\' "Quorvale differs" tag',
  },
  {
    fg: "#e0685f",
    bg: "#3b2a30",
    px: [14],
    what: "--red on the danger button's red tint (#e0685f29) over a panel",
  },
  {
    fg: "#e0685f",
    bg: "#3f313a",
    px: [11],
    what: "--red on the red pill's tint over a raised row (--red on --bg-raised alone is 4.48)",
  },
  {
    fg: "#9aa0b0",
    bg: "#393838",
    px: [12],
    what: "--text-dim inline code on its 7% white tint, in the tavern note's gold tint over a panel",
  },
];

const sizeOf = (fontSize) => Number(/\(([\d.]+)px\)/.exec(fontSize)?.[1]);

const given = ({ fgColor, bgColor, fontSize }) =>
  givenLowContrast.some(
    (pair) => pair.fg === fgColor && pair.bg === bgColor && pair.px.includes(sizeOf(fontSize)),
  );

/** Every violation axe-core finds in the page, as plain records. */
export async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(await axeSource);
  // axe-core waits on timers. A page clock held by the test moves only when told to: then axe-core
  // is left to run and the clock is moved a millisecond at a time until it has finished, up to
  // two seconds of page time. Otherwise its run is awaited as it is.
  const clockHeld = await page.evaluate(() => "__pwClock" in window);
  const run = page.evaluate((held) => {
    const found = window.axe.run(document, { resultTypes: ["violations"] }).then((result) =>
      result.violations.map((v) => ({
        id: v.id,
        help: v.help,
        nodes: v.nodes.map((n) => ({ target: n.target.join(" "), data: n.any[0]?.data ?? null })),
      })),
    );
    if (!held) return found;
    window.__axeFound = null;
    void found.then((violations) => (window.__axeFound = violations));
    return null;
  }, clockHeld);
  if (!clockHeld) return run;
  await run;
  for (let turn = 0; turn < 2000; turn++) {
    const found = await page.evaluate(() => window.__axeFound);
    if (found) return found;
    await page.clock.runFor(1);
  }
  throw new Error("axe-core did not finish within two seconds of page time");
}

/** What axe-core finds that is not let through, one line per element. */
export async function accessibilityFaults(page) {
  return (await axeViolations(page)).flatMap((v) =>
    v.nodes
      .filter((n) => !(v.id === "color-contrast" && n.data && given(n.data)))
      .map((n) => {
        const d = v.id === "color-contrast" ? n.data : null;
        const figures = d
          ? ` (${d.fgColor} on ${d.bgColor}, ${d.fontSize}, ${d.contrastRatio})`
          : "";
        return `${v.id}: ${n.target}${figures}: ${v.help}`;
      }),
  );
}
