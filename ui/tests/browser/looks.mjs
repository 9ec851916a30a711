// What a picture of the page can show, checked in the page itself: nothing reaches past the
// window's width, no text runs out of its box, no button label breaks across lines, and every
// control is drawn in the page's theme rather than the browser's default look. `shoot` keeps
// pictures of each screen under test-results/looks/ for a person to look at.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { resultsDir } from "./harness.mjs";

export const looksDir = join(resultsDir, "looks");

/**
 * Saves what the window shows as looks/NAME.png and the whole page as looks/NAME-page.png, and
 * returns what the checks found.
 */
export async function shoot(page, name) {
  await mkdir(looksDir, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(looksDir, `${name}.png`) });
  await page.screenshot({ path: join(looksDir, `${name}-page.png`), fullPage: true });
  return page.evaluate(inspectLooks);
}

/** Whether an element lies wholly inside the first 720 px of the page (the window's height). */
export const withinFold = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.top + window.scrollY >= 0 && r.bottom + window.scrollY <= window.innerHeight;
  });

/** Whether an element can be seen in the window where it is scrolled to now. */
export const inView = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;
  });

// Runs in the page. Lists every fault found, as text naming the element and the figures.
function inspectLooks() {
  const faults = [];
  const width = document.documentElement.clientWidth;
  const label = (el) => {
    const classes = typeof el.className === "string" ? el.className.trim() : "";
    const text = (el.textContent || "").trim().slice(0, 40);
    return `<${el.tagName.toLowerCase()}${classes ? ` class="${classes}"` : ""}> "${text}"`;
  };
  const px = (n) => Math.round(n * 10) / 10;
  const shown = (el) => el.getClientRects().length > 0;
  // An ancestor that cuts off what runs past it (the element itself is checked in its place).
  const clipped = (el) => {
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== "visible" || s.overflowY !== "visible") return true;
    }
    return false;
  };

  // Wider than the window: the page scrolls sideways, or something reaches past its edges.
  if (document.documentElement.scrollWidth > width)
    faults.push(
      `the page is ${document.documentElement.scrollWidth} px wide in a ${width} px window`,
    );
  for (const el of document.body.querySelectorAll("*")) {
    if (!shown(el) || clipped(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.left < -0.5 || r.right > width + 0.5)
      faults.push(`${label(el)} spans ${px(r.left)} to ${px(r.right)} px of ${width}`);
  }

  // Text outside its box: each run of text against the nearest box that holds it (a block, an
  // inline block, a flex or grid item, or the drawing for chart text).
  const boxOf = (node) => {
    for (let el = node.parentElement; el; el = el.parentElement) {
      if (el instanceof SVGElement) {
        if (el.tagName === "svg" && !(el.parentElement instanceof SVGElement)) return el;
        continue;
      }
      const display = getComputedStyle(el).display;
      if (display !== "inline" && display !== "contents") return el;
    }
    return document.body;
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent.trim() || node.parentElement.closest("option, script, style")) continue;
    // Text for screen readers alone is clipped to a pixel on purpose: nobody sees it run out.
    if (node.parentElement.closest(".visually-hidden")) continue;
    // Chart text is measured by its element: ranges give no boxes inside a drawing.
    const parent = node.parentElement;
    const range = document.createRange();
    range.selectNodeContents(node);
    const rects = (
      parent instanceof SVGElement ? [parent.getBoundingClientRect()] : [...range.getClientRects()]
    ).filter((r) => r.width > 0);
    if (rects.length === 0) continue;
    const box = boxOf(node);
    const b = box.getBoundingClientRect();
    for (const r of rects) {
      // Glyphs may stand a little above and below a tight line height; sideways nothing may.
      if (
        r.left < b.left - 1 ||
        r.right > b.right + 1 ||
        r.top < b.top - 4 ||
        r.bottom > b.bottom + 4
      ) {
        faults.push(
          `text "${node.textContent.trim().slice(0, 40)}" at ${px(r.left)}..${px(r.right)} x ` +
            `${px(r.top)}..${px(r.bottom)} runs out of ${label(box)} at ${px(b.left)}..${px(b.right)} x ${px(b.top)}..${px(b.bottom)}`,
        );
        break;
      }
    }
  }

  // Button labels stay on one line.
  for (const el of document.querySelectorAll(".btn")) {
    if (!shown(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(el);
    const tops = new Set(
      [...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)),
    );
    if (tops.size > 1) faults.push(`${label(el)} breaks across ${tops.size} lines`);
  }

  // Controls in the theme: check boxes and radio buttons drawn by the page, not the platform;
  // other controls with a background or border of their own, not the browser's defaults (read
  // from a control of the same kind in a shadow root that the page's style sheet cannot reach).
  const host = document.createElement("div");
  document.body.append(host);
  const bare = host.attachShadow({ mode: "open" });
  const defaults = new Map();
  const defaultLook = (el) => {
    const kind = `${el.tagName}:${el.type || ""}`;
    if (!defaults.has(kind)) {
      const twin = document.createElement(el.tagName);
      if (el.type) twin.type = el.type;
      bare.append(twin);
      const s = getComputedStyle(twin);
      defaults.set(kind, [
        s.backgroundColor,
        s.backgroundImage,
        s.borderTopColor,
        s.borderTopStyle,
      ]);
    }
    return defaults.get(kind);
  };
  for (const el of document.querySelectorAll("button, input, select, textarea")) {
    if (!shown(el) || el.parentNode === bare) continue;
    const s = getComputedStyle(el);
    if (el.type === "checkbox" || el.type === "radio") {
      if (s.appearance !== "none")
        faults.push(`${label(el.parentElement)}: a ${el.type} in the browser's own look`);
      continue;
    }
    const own = [s.backgroundColor, s.backgroundImage, s.borderTopColor, s.borderTopStyle];
    if (own.every((v, i) => v === defaultLook(el)[i]))
      faults.push(`${label(el)}: a ${el.tagName.toLowerCase()} in the browser's own look`);
  }
  host.remove();
  return faults;
}
