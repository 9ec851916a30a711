// What a screen reader is told, read from chromium's own accessibility tree: the page's one main
// landmark; the error and notice lines and the lobby's error box and toast as live regions that
// stand in the tree, empty, before their text arrives (a region made together with its text is
// often not spoken); and the lobby's polite announcements of an incoming challenge, the map vote
// and the match card, in the words the cards show.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { emitEvent, openPage, withBrowser } from "./harness.mjs";
import {
  mapChoiceMessage,
  patchedState,
  readyPpsspp,
  rosterPlayer,
  startTime,
} from "../fixtures.mjs";

// Runs in the page on a region: its lines (its element children's texts, else its own text), or
// null once it has left the document.
const linesOf = `function () {
  if (!this.isConnected) return null;
  const parts = this.children.length ? [...this.children] : [this];
  return parts.map((el) => el.textContent).filter((text) => text !== "");
}`;

/**
 * The element that `selector` finds now, followed by its node id: what the accessibility tree
 * makes of it (`ax`), its lines (`lines`), and `becomes(expected)`, which resolves once its
 * lines are `expected`, looking again at each change of what it holds.
 */
async function region(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Accessibility.enable");
  const { result } = await cdp.send("Runtime.evaluate", {
    expression: `document.querySelector(${JSON.stringify(selector)})`,
  });
  assert.ok(result.objectId, `${selector} is in the document`);
  const { node } = await cdp.send("DOM.describeNode", { objectId: result.objectId });
  const backendNodeId = node.backendNodeId;
  // Calls a function, given as source, on the element in the page, and awaits its value.
  const call = async (functionDeclaration, ...args) => {
    const { object } = await cdp.send("DOM.resolveNode", { backendNodeId });
    const { result, exceptionDetails } = await cdp.send("Runtime.callFunctionOn", {
      objectId: object.objectId,
      functionDeclaration,
      arguments: args.map((value) => ({ value })),
      returnByValue: true,
      awaitPromise: true,
    });
    if (exceptionDetails) throw new Error(`${selector}: ${exceptionDetails.text}`);
    return result.value;
  };
  return {
    async ax() {
      const { nodes } = await cdp.send("Accessibility.getPartialAXTree", {
        backendNodeId,
        fetchRelatives: false,
      });
      const prop = (name) => nodes[0].properties?.find((p) => p.name === name)?.value.value;
      return { ignored: nodes[0].ignored, role: nodes[0].role?.value, live: prop("live") };
    },
    lines: () => call(linesOf),
    becomes: (expected) =>
      call(
        `function (expected) {
          const lines = ${linesOf};
          const want = JSON.stringify(expected);
          return new Promise((done) => {
            const observer = new MutationObserver(() => {
              if (JSON.stringify(lines.call(this)) !== want) return;
              observer.disconnect();
              done();
            });
            if (JSON.stringify(lines.call(this)) === want) done();
            else observer.observe(this, { childList: true, subtree: true, characterData: true });
          });
        }`,
        expected,
      ),
  };
}

/** The landmarks and live regions of the page as chromium's accessibility tree has them. */
async function tree(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Accessibility.enable");
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  return nodes.filter((n) => !n.ignored);
}

const roleCount = async (page, role) =>
  (await tree(page)).filter((n) => n.role?.value === role).length;

describe("what a screen reader hears", () => {
  const rig = withBrowser();
  const welcome = (page) => page.getByRole("heading", { name: "Welcome to the war table" });

  it("the notice and error lines speak from regions that were there before them", async () => {
    const { page, context } = await openPage(rig.browser, rig.url, {
      config: { ppsspp: { ...readyPpsspp, executableChosen: true } },
      handlers: {
        set_ppsspp_path: (args, native) => {
          if (args.path !== null) throw "There's no file at C:\\x.";
          return { ...native.ppsspp, executableChosen: false };
        },
        "plugin:dialog|open": () => "C:\\x",
      },
    });
    await welcome(page).waitFor();
    const alert = await region(page, "[role=alert]");
    const status = await region(page, "[role=status]");
    assert.deepEqual(await alert.ax(), { ignored: false, role: "alert", live: "assertive" });
    assert.deepEqual(await status.ax(), { ignored: false, role: "status", live: "polite" });
    assert.deepEqual(await alert.lines(), []);
    assert.deepEqual(await status.lines(), []);

    await page.getByRole("button", { name: "find it automatically" }).click();
    await status.becomes(["Back to finding PPSSPP automatically."]);

    // A failure while the notice is set: the error speaks, the notice leaves its region.
    await page.getByRole("button", { name: "change", exact: true }).first().click();
    await alert.becomes(["That didn't work.There's no file at C:\\x.“Blame yourself, or God.”"]);
    assert.deepEqual(await status.lines(), []);
    assert.deepEqual(await alert.ax(), { ignored: false, role: "alert", live: "assertive" });
    await context.close();
  });

  it("the page has one main landmark, around the screen and not the header or footer", async () => {
    const { page, context } = await openPage(rig.browser, rig.url, {
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: { lobby_connect: () => null, lobby_disconnect: () => null },
    });
    await welcome(page).waitFor();
    const inMain = (selector) =>
      page.evaluate((s) => document.querySelector(s)?.closest("main") !== null, selector);
    assert.equal(await roleCount(page, "main"), 1);
    assert.equal(await inMain(".panel"), true);
    assert.equal(await inMain(".app__header"), false);
    assert.equal(await inMain(".app__footer"), false);

    await page.locator(".menuitem--wide").click();
    await page.getByRole("heading", { name: "Lobby" }).waitFor();
    assert.equal(await roleCount(page, "main"), 1);
    assert.equal(await inMain(".lobby"), true);
    await context.close();
  });

  it("the lobby speaks its error box, its toast, and the cards as they come up", async () => {
    // With the page clock held, a toast stays and a countdown stands until the clock is moved.
    const { page, context } = await openPage(rig.browser, rig.url, {
      clock: { time: startTime },
      config: { ppsspp: readyPpsspp, state: patchedState },
      handlers: {
        lobby_connect: (args, native) => {
          native.data.connects = (native.data.connects || 0) + 1;
          if (native.data.connects === 1) throw "The lobby isn't running right now.";
          return null;
        },
        lobby_send: () => null,
        lobby_disconnect: () => null,
        flash_window: () => null,
      },
    });
    const say = (message) => emitEvent(page, "lobby:message", JSON.stringify(message));
    await welcome(page).waitFor();
    await page.locator(".menuitem--wide").click();
    await page.getByRole("heading", { name: "Lobby" }).waitFor();
    const error = await region(page, ".lobby [role=alert]");
    const toast = await region(page, ".lobby [role=status]");
    const cards = await region(page, ".lobby > [aria-live=polite]");
    assert.deepEqual(await error.ax(), { ignored: false, role: "alert", live: "assertive" });
    assert.deepEqual(await toast.ax(), { ignored: false, role: "status", live: "polite" });
    assert.equal((await cards.ax()).live, "polite");
    assert.equal((await cards.ax()).ignored, false);
    assert.deepEqual(await error.lines(), []);
    assert.deepEqual(await cards.lines(), []);

    await page.getByRole("button", { name: "Connect" }).click();
    await error.becomes(["The lobby isn't running right now."]);
    await page.getByRole("button", { name: "Connect" }).click();
    await error.becomes([]);
    await say({ type: "welcome", you: 1 });
    await say({
      type: "roster",
      players: [rosterPlayer(1, "Ramza"), rosterPlayer(2, "Agrias"), rosterPlayer(3, "Mustadio")],
    });
    await page.locator(".candidate--self").waitFor();
    assert.deepEqual(await cards.lines(), []);

    await say({ type: "challenged", from: 2, nickname: "Agrias" });
    await cards.becomes(["Agrias wants to play you"]);
    await say({ type: "challenged", from: 3, nickname: "Mustadio" });
    await cards.becomes([
      "Agrias wants to play you",
      "1 more person is also waiting — you'll see them one at a time.",
    ]);
    await page.getByRole("button", { name: "Decline" }).click();
    await cards.becomes(["Mustadio wants to play you"]);
    await say({ type: "declined", by: 2, nickname: "Agrias" });
    await toast.becomes(["Agrias declined."]);

    await say(mapChoiceMessage({ opponent: "Mustadio" }));
    await cards.becomes(["Pick a map", "against Mustadio"]);
    await say({
      type: "match",
      role: "join",
      opponent: "Mustadio",
      opponentId: 3,
      countdownMs: 5000,
      map: { decided: "agreed", name: "Gollund", size: "Medium", format: "Standard" },
    });
    await cards.becomes([
      "You're joining",
      "against Mustadio",
      "Tavern → Melee → Join Melee Battle",
    ]);
    await say({ type: "matchAborted", reason: "Mustadio left." });
    await cards.becomes([]);
    await toast.becomes(["Mustadio left."]);
    assert.equal((await cards.ax()).live, "polite", "the same region throughout");
    await context.close();
  });
});
