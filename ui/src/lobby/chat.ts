// The chat between two paired players: the panel's buttons and compose row, lines from the
// server, its slow-down waits, its end, and the server's errors that concern it.
import {
  CHAT_WAIT_REFRESH_MS,
  SLOW_DOWN_BLOCK_MS,
  capCompose,
  closedChat,
  type ChatEvent,
} from "./state";
import { secondsUntil, type Step } from "./step";
import type { ServerMessage } from "./vocabulary";

type ChatMessage = Extract<
  ServerMessage,
  { type: "chat" | "chatTooFast" | "chatClosed" | "error" }
>;

export function onChatEvent(step: Step, e: ChatEvent) {
  const s = step.s;
  switch (e.type) {
    case "chatToggle":
      step.chat(s.chat.open ? { open: false } : { open: true, unread: 0 });
      return;
    case "chatMute":
      step.chat({ muted: !s.chat.muted });
      return;
    case "compose":
      step.chat({ compose: capCompose(e.text) });
      return;
    case "sendChat": {
      const text = s.chat.compose.trim();
      if (text === "" || s.chat.waitSeconds > 0) return;
      step.chat({ compose: "" });
      // Not logged here: the line shows when the server sends it back as the player's own.
      step.send({ type: "chat", text });
      return;
    }
    case "endChat":
      step.send({ type: "endChat" });
      return;
  }
}

export function onChatMessage(step: Step, m: ChatMessage) {
  switch (m.type) {
    case "chat":
      chatLine(step, m.mine, m.nickname, m.text);
      return;
    case "chatTooFast":
      blockChat(step, step.ctx.now + m.retryInMs);
      return;
    case "chatClosed":
      closeChat(step);
      step.toast(m.reason);
      return;
    case "error":
      serverError(step, m.message);
      return;
  }
}

/** A new partner unmutes the chat and lifts its wait; the same partner again keeps both. */
export function setChatPartner(step: Step, nickname: string) {
  if (nickname !== step.s.chat.partner) {
    step.chat({ muted: false, blockedUntil: null, waitSeconds: 0 });
    step.stopTimer("chatWait");
  }
  step.chat({ partner: nickname });
}

export function closeChat(step: Step) {
  step.s.chat = closedChat;
  step.stopTimer("chatWait");
}

function blockChat(step: Step, until: number) {
  step.chat({ blockedUntil: until });
  refreshWait(step);
  if (step.s.chat.blockedUntil !== null) step.startTimer("chatWait", CHAT_WAIT_REFRESH_MS, true);
}

/** The wait line's seconds, and the end of the block once they run out. */
export function refreshWait(step: Step) {
  const until = step.s.chat.blockedUntil;
  if (until === null) {
    if (step.s.chat.waitSeconds !== 0) step.chat({ waitSeconds: 0 });
    return;
  }
  const n = secondsUntil(until, step.ctx.now);
  if (n <= 0) {
    step.chat({ blockedUntil: null, waitSeconds: 0 });
    step.stopTimer("chatWait");
  } else if (n !== step.s.chat.waitSeconds) {
    step.chat({ waitSeconds: n });
  }
}

function chatLine(step: Step, mine: boolean, nickname: string, text: string) {
  const chat = step.s.chat;
  step.chat({ log: chat.log.append({ mine, nickname, text }) });
  if (mine) return;
  if (!chat.open) step.chat({ unread: chat.unread + 1 });
  if (chat.muted) return;
  step.cue("cueChirp");
  if (!step.s.focused) {
    step.flash(true);
    step.notify({ title: `${nickname} says`, body: text });
  }
}

/** The server's one failure report: a slow-down, the chat's end, or a line for the error box. */
function serverError(step: Step, message: string) {
  const lower = message.toLowerCase();
  if (lower.includes("slow down") || lower.includes("a lot of messages")) {
    blockChat(step, step.ctx.now + SLOW_DOWN_BLOCK_MS);
    return;
  }
  if (lower.includes("chat") && step.s.chat.partner !== null) {
    closeChat(step);
    step.toast("This lobby closes the chat when the match starts.");
    return;
  }
  step.s.error = message;
}
