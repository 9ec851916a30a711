// A partner's flood of chat lines, for the chat log's browser test and its benchmark
// (bench/chat_unfold_bench.mjs): the lobby view on a standby card with Agrias, her lines
// sent through the lobby's own event into the folded chat.
import { emitEvent, openPage } from "./harness.mjs";
import { patchedState, readyPpsspp, rosterPlayer } from "../fixtures.mjs";

/** Words enough to wrap a line across the chat log more than once. */
export const WRAPPING_WORDS =
  " — and then a good many more words, enough to wrap across the narrow chat log twice over";

/**
 * Opens the page on the lobby with `count` lines from Agrias in the folded chat and waits for
 * the unread badge to count them all. Line n reads "line {n}"; every `wrapEvery`th line (from
 * the middle of each run) goes on with the wrapping words; line 20,000 swears.
 */
export async function floodedChat(browser, url, count, { wrapEvery = 500 } = {}) {
  const opened = await openPage(browser, url, {
    config: { ppsspp: readyPpsspp, state: patchedState },
    handlers: {
      lobby_connect: () => null,
      lobby_send: () => null,
      lobby_disconnect: () => null,
      flash_window: () => null,
    },
  });
  const { page } = opened;
  // Every line is appended to a copy of the log so far: a big flood takes a while.
  page.setDefaultTimeout(600_000);
  const say = (m) => emitEvent(page, "lobby:message", JSON.stringify(m));
  await page.locator(".menuitem--wide").click();
  await page.getByRole("button", { name: "Connect" }).click();
  await say({ type: "welcome", you: 1 });
  await say({ type: "roster", players: [rosterPlayer(1, "Ramza"), rosterPlayer(2, "Agrias")] });
  await say({ type: "standby", opponent: "Agrias", message: "Hold on." });
  await page.evaluate(
    ([n, every, words]) => {
      for (let i = 1; i <= n; i++) {
        const text =
          i === 20_000
            ? "line 20000 well that was shit"
            : `line ${i}${i % every === Math.floor(every / 2) ? words : ""}`;
        window.__QV__.emit(
          "lobby:message",
          JSON.stringify({ type: "chat", nickname: "Agrias", text }),
        );
      }
    },
    [count, wrapEvery, WRAPPING_WORDS],
  );
  await page.locator(".chat__badge", { hasText: new RegExp(`^${count}$`) }).waitFor();
  return { ...opened, say };
}
