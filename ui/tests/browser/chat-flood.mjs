// A partner's flood of chat lines, for the chat log's browser test and the benchmarks
// (bench/chat_unfold_bench.mjs, bench/chat_flood_bench.mjs): the lobby view on a standby card
// with Agrias, her lines sent through the lobby's own event into the chat.
import { emitEvent, openPage } from "./harness.mjs";
import { patchedState, readyPpsspp, rosterPlayer } from "../fixtures.mjs";

/** Words enough to wrap a line across the chat log more than once. */
export const WRAPPING_WORDS =
  " — and then a good many more words, enough to wrap across the narrow chat log twice over";

/**
 * Opens the page on the lobby's standby card with Agrias as the chat partner, the chat folded
 * and empty. `say(message)` delivers one server message.
 */
export async function chatLobby(browser, url) {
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
  const say = (m) => emitEvent(page, "lobby:message", JSON.stringify(m));
  await page.locator(".menuitem--wide").click();
  await page.getByRole("button", { name: "Connect" }).click();
  await say({ type: "welcome", you: 1 });
  await say({ type: "roster", players: [rosterPlayer(1, "Ramza"), rosterPlayer(2, "Agrias")] });
  await say({ type: "standby", opponent: "Agrias", message: "Hold on." });
  return { ...opened, say };
}

/**
 * Sends `count` lines from Agrias through the lobby's event and returns the milliseconds from
 * the first until the page shows the last (the unread badge counts them all while folded; the
 * last line is drawn in the log while open) and one more frame has been painted. Line n reads
 * "line {n}"; every `wrapEvery`th line (from the middle of each run) goes on with the wrapping
 * words; line 20,000 swears. With `taskEach`, each line comes in a task of its own, as the
 * shell's script evaluations deliver them; else all come in one task.
 */
export const floodChat = (page, count, { wrapEvery = 500, taskEach = false } = {}) =>
  page.evaluate(
    async ([n, every, words, taskEach]) => {
      const text = (i) =>
        i === 20_000
          ? "line 20000 well that was shit"
          : `line ${i}${i % every === Math.floor(every / 2) ? words : ""}`;
      const emit = (i) =>
        window.__QV__.emit(
          "lobby:message",
          JSON.stringify({ type: "chat", nickname: "Agrias", text: text(i) }),
        );
      const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const shown = () => {
        const badge = document.querySelector(".chat__badge");
        if (badge) return badge.textContent === String(n);
        const lines = document.querySelectorAll(".chat__log .chat__line");
        return lines.length > 0 && lines[lines.length - 1].textContent === `Agrias ${text(n)}`;
      };
      const t0 = performance.now();
      if (taskEach) {
        await new Promise((done) => {
          const channel = new MessageChannel();
          let i = 0;
          channel.port1.onmessage = () => {
            emit(++i);
            if (i < n) channel.port2.postMessage(null);
            else done();
          };
          channel.port2.postMessage(null);
        });
      } else {
        for (let i = 1; i <= n; i++) emit(i);
      }
      for (let frames = 0; !shown(); frames++) {
        if (frames === 600) throw new Error(`line ${n} never showed`);
        await painted();
      }
      await painted();
      return performance.now() - t0;
    },
    [count, wrapEvery, WRAPPING_WORDS, taskEach],
  );

/**
 * Opens the page on the lobby with `count` lines from Agrias in the folded chat, sent in one
 * burst, and waits for the unread badge to count them all.
 */
export async function floodedChat(browser, url, count, { wrapEvery = 500 } = {}) {
  const opened = await chatLobby(browser, url);
  await floodChat(opened.page, count, { wrapEvery });
  return opened;
}
