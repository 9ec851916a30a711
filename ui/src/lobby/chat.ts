// The chat between two paired players: the panel's buttons and compose row, lines from the
// server, its slow-down waits, its end, and the server's errors that concern it.
import {
  CHAT_WAIT_REFRESH_MS,
  SLOW_DOWN_BLOCK_MS,
  capCompose,
  closedChat,
  type ChatEvent,
} from "./state";
import { secondsUntil, type Handlers, type Step, type TimerHandlers } from "./step";
import type { ServerMessage } from "./vocabulary";

export const chatEvents = {
  chatToggle(step) {
    step.chat(step.state.chat.open ? { open: false } : { open: true, unread: 0 });
  },
  chatMute(step) {
    step.chat({ muted: !step.state.chat.muted });
  },
  compose(step, e) {
    step.chat({ compose: capCompose(e.text) });
  },
  sendChat(step) {
    const { chat } = step.state;
    const text = chat.compose.trim();
    if (text === "" || chat.waitSeconds > 0) return;
    step.chat({ compose: "" });
    // Not logged here: the line shows when the server sends it back as the player's own.
    step.send({ type: "chat", text });
  },
  endChat(step) {
    step.send({ type: "endChat" });
  },
} satisfies Handlers<ChatEvent>;

export const chatMessages = {
  chat(step, m) {
    chatLine(step, m.mine, m.nickname, m.text);
  },
  chatTooFast(step, m) {
    blockChat(step, step.ctx.now + m.retryInMs);
  },
  chatClosed(step, m) {
    closeChat(step);
    step.toast(m.reason);
  },
  error(step, m) {
    serverError(step, m.message);
  },
} satisfies Partial<Handlers<ServerMessage>>;

export const chatTimers = {
  chatWait: refreshWait,
} satisfies Partial<TimerHandlers>;

/** A new partner unmutes the chat and lifts its wait; the same partner again keeps both. */
export function setChatPartner(step: Step, nickname: string) {
  if (nickname !== step.state.chat.partner) {
    step.chat({ muted: false, blockedUntil: null, waitSeconds: 0 });
    step.stopTimer("chatWait");
  }
  step.chat({ partner: nickname });
}

export function closeChat(step: Step) {
  step.state.chat = closedChat;
  step.stopTimer("chatWait");
}

function blockChat(step: Step, until: number) {
  step.chat({ blockedUntil: until });
  refreshWait(step);
  if (step.state.chat.blockedUntil !== null)
    step.startTimer("chatWait", CHAT_WAIT_REFRESH_MS, true);
}

/** The wait line's seconds, and the end of the block once they run out. */
function refreshWait(step: Step) {
  const until = step.state.chat.blockedUntil;
  if (until === null) {
    if (step.state.chat.waitSeconds !== 0) step.chat({ waitSeconds: 0 });
    return;
  }
  const n = secondsUntil(until, step.ctx.now);
  if (n <= 0) {
    step.chat({ blockedUntil: null, waitSeconds: 0 });
    step.stopTimer("chatWait");
  } else if (n !== step.state.chat.waitSeconds) {
    step.chat({ waitSeconds: n });
  }
}

function chatLine(step: Step, mine: boolean, nickname: string, text: string) {
  const chat = step.state.chat;
  step.chat({ log: chat.log.append({ mine, nickname, text }) });
  if (mine) return;
  if (!chat.open) step.chat({ unread: chat.unread + 1 });
  if (chat.muted) return;
  step.cue("cueChirp");
  if (!step.state.focused) {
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
  if (lower.includes("chat") && step.state.chat.partner !== null) {
    closeChat(step);
    step.toast("This lobby closes the chat when the match starts.");
    return;
  }
  step.state.error = message;
}
