import { ChatLog } from "./ChatLog";
import { COMPOSE_LIMIT, type ChatState, type LobbyEvent } from "./state";

export interface ChatPanelProps {
  chat: ChatState;
  /** The stored filter setting, and its change. */
  filter: boolean;
  onFilterChange: (on: boolean) => void;
  dispatch: (event: LobbyEvent) => void;
}

/** The two paired players' chat, folded at first. Lines from outside are shown as text only. */
export function ChatPanel({ chat, filter, onFilterChange, dispatch }: ChatPanelProps) {
  const { open, unread, muted, log, compose, waitSeconds } = chat;
  const send = () => dispatch({ type: "sendChat" });

  return (
    <div className="chat">
      <button
        type="button"
        className={`chat__toggle${!open && unread > 0 ? " chat__toggle--unread" : ""}`}
        aria-expanded={open}
        onClick={() => dispatch({ type: "chatToggle" })}
      >
        {open ? "▾" : "▸"} Chat
        {!open && unread > 0 && <span className="chat__badge">{unread}</span>}
        {!open && muted && <span className="chat__tag">muted</span>}
      </button>
      {open && (
        <>
          <div className="chat__actions">
            <button
              type="button"
              className="chat__action"
              aria-pressed={filter}
              title={
                filter
                  ? "Swearing is starred out. Word filters miss plenty and catch innocent words — it is a preference, not a guarantee."
                  : "Star out swearing in what you read. Does not change what anyone can send."
              }
              onClick={() => onFilterChange(!filter)}
            >
              {filter ? "Unfilter" : "Filter"}
            </button>
            <button
              type="button"
              className="chat__action"
              aria-pressed={muted}
              title={
                muted
                  ? "Messages still arrive, silently. Turn the sound back on."
                  : "Stop the sound and the taskbar flash. Messages still arrive."
              }
              onClick={() => dispatch({ type: "chatMute" })}
            >
              {muted ? "Unmute" : "Mute"}
            </button>
            <button
              type="button"
              className="chat__action chat__action--end"
              title="Closes the chat for both of you. Neither can send after this."
              onClick={() => dispatch({ type: "endChat" })}
            >
              End chat
            </button>
          </div>
          {log.length > 0 && <ChatLog log={log} filter={filter} />}
          {waitSeconds > 0 && (
            <p className="chat__wait">
              That's a lot at once — you can send again in <strong>{waitSeconds}s</strong>
            </p>
          )}
          <div className="chat__compose">
            <input
              className="chat__input"
              maxLength={COMPOSE_LIMIT}
              placeholder="Only the two of you can see this…"
              aria-label="Message"
              value={compose}
              onChange={(e) => dispatch({ type: "compose", text: e.target.value })}
              onKeyDown={(e) => {
                if (e.key !== "Enter") return;
                e.preventDefault();
                if (waitSeconds === 0) send();
              }}
            />
            <button
              type="button"
              className="btn btn--sm"
              disabled={compose.trim() === "" || waitSeconds > 0}
              onClick={send}
            >
              Send
            </button>
          </div>
        </>
      )}
    </div>
  );
}
