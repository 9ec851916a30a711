// The chat log, drawn as a window onto its lines: only the lines in the log's view, and a margin
// on either side, are in the document; the rest stay in the log as data. Every line is kept
// until the next vote, so a partner's flood can leave tens of thousands of them, and drawing
// them all when the chat unfolds held the page for seconds and hundreds of megabytes.
//
// The windowing is @tanstack/react-virtual's, a well-kept headless library: it leaves the markup
// to us and measures each drawn line, which matters here because a long line wraps to several
// rows and no height can be known before it is drawn. The drawn lines stay in normal flow
// between two spacers that stand for the lines above and below them, so the log looks, selects
// and copies as a plain column of lines.
//
// Lines that arrive while the log is open are drawn once a frame, all that came since the last.
// The library places every line of the log again whenever their number changes, so drawing each
// line of a flood as it came cost time in the length of the log for every line.
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type RefObject,
} from "react";
import { flushSync } from "react-dom";
import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { onNextFrame } from "../shell/clock";
import type { AppendOnlyList } from "./appendOnlyList";
import { starOutSwearing } from "./chatFilter";
import type { ChatLine } from "./state";

/** One row of the log's text: 13 px at a line height of 1.5 (lobby.css, `chat__log`). */
const ROW_PX = 19.5;
/**
 * About how many characters fill a row of the log in the page's one column (some 600 px at
 * 13 px); a line not yet drawn is estimated by its length, so the scroll bar is near right before
 * every line has been measured, and a long line seldom moves the view when it is.
 */
const CHARS_PER_ROW = 85;
/** The log's padding above its first line and below its last (lobby.css, `chat__log`). */
const PADDING_PX = 10;
/** Lines drawn beyond each edge of the view, so a short scroll finds them drawn already. */
const MARGIN_LINES = 20;
/**
 * A selection keeps the lines it spans drawn while the log scrolls away from them, up to this
 * many beyond the view; a longer one lets them go, as the view would otherwise grow without end.
 */
const SELECTION_HOLD_LINES = 2000;

export interface ChatLogProps {
  log: AppendOnlyList<ChatLine>;
  /** Star out swearing in what is shown. */
  filter: boolean;
}

/** The log of an open chat, kept on its newest line whenever a line arrives and when it opens. */
export function ChatLog({ log, filter }: ChatLogProps) {
  return <LogWindow log={useDrawnEachFrame(log)} filter={filter} />;
}

/**
 * `value` as the page last drew it: the first at once, every later one at the next frame, in time
 * for that frame, so however many come between two frames, one drawing serves them all.
 */
function useDrawnEachFrame<T>(value: T): T {
  const [drawn, setDrawn] = useState(value);
  useLayoutEffect(() => {
    if (drawn === value) return;
    return onNextFrame(() => flushSync(() => setDrawn(value)));
  }, [value, drawn]);
  return drawn;
}

/** The log as drawn: the lines in its view and a margin. */
const LogWindow = memo(function LogWindow({ log, filter }: ChatLogProps) {
  const logRef = useRef<HTMLDivElement>(null);
  const selected = useSelectedLines(logRef);
  const rangeExtractor = useCallback(
    (range: Range) => withSelection(defaultRangeExtractor(range), selected),
    [selected],
  );
  // eslint-disable-next-line react-hooks/incompatible-library -- the page is not built by the React Compiler: nothing memoizes this component
  const virtualizer = useVirtualizer({
    count: log.length,
    getScrollElement: () => logRef.current,
    estimateSize: (i) => ROW_PX * estimatedRows(log.at(i)!),
    paddingStart: PADDING_PX,
    paddingEnd: PADDING_PX,
    overscan: MARGIN_LINES,
    // The log opens on its newest lines: the first frame already draws the last ones.
    initialOffset: (v) => v.getTotalSize(),
    rangeExtractor,
  });

  // The log shows its last line whenever it changes and when it opens (this log is drawn only
  // while the chat is open); the library follows the lines it measures on the way down.
  useLayoutEffect(() => {
    virtualizer.scrollToEnd();
  }, [log, virtualizer]);

  const items = virtualizer.getVirtualItems();
  const first = items[0];
  const last = items.at(-1);
  const above = first ? first.start - PADDING_PX : 0;
  const below = last ? virtualizer.getTotalSize() - PADDING_PX - last.end : 0;
  return (
    // Focusable so that a keyboard player can scroll the log; named with the panel's own word.
    <div className="chat__log" ref={logRef} tabIndex={0} role="region" aria-label="Chat">
      {above > 0 && <div style={{ height: above }} />}
      {items.map(({ key, index }) => {
        const line = log.at(index)!;
        return (
          <div
            key={key}
            data-index={index}
            ref={virtualizer.measureElement}
            className={`chat__line${line.mine ? " chat__line--mine" : ""}`}
          >
            <span className="chat__sender">{line.mine ? "You" : line.nickname}</span>{" "}
            {filter ? starOutSwearing(line.text) : line.text}
          </div>
        );
      })}
      {below > 0 && <div style={{ height: below }} />}
    </div>
  );
});

/** How many rows a line takes, judged by its length before it is drawn. */
const estimatedRows = (line: ChatLine): number =>
  Math.max(1, Math.ceil((line.nickname.length + 1 + line.text.length) / CHARS_PER_ROW));

/** The first and last index of the lines a selection spans. */
type Span = readonly [number, number];

/** The lines to draw: the window, stretched over the lines a selection spans unless too far. */
export function withSelection(drawn: number[], selected: Span | null): number[] {
  if (selected === null || drawn.length === 0) return drawn;
  const from = Math.min(selected[0], drawn[0]);
  const to = Math.max(selected[1], drawn[drawn.length - 1]);
  if (to - from + 1 > drawn.length + SELECTION_HOLD_LINES) return drawn;
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}

/**
 * The lines of this log that the page's selection starts or ends in, while it is not empty.
 * A selection whose ends lie in lines that are no longer drawn is lost, so these lines are held.
 */
function useSelectedLines(logRef: RefObject<HTMLDivElement | null>): Span | null {
  const [span, setSpan] = useState<Span | null>(null);
  useEffect(() => {
    const lineOf = (node: Node | null): number | null => {
      const log = logRef.current;
      const el = node instanceof Element ? node : (node?.parentElement ?? null);
      const line = el?.closest("[data-index]");
      return log && line && log.contains(line) ? Number(line.getAttribute("data-index")) : null;
    };
    const update = () => {
      const selection = document.getSelection();
      const ends =
        selection && !selection.isCollapsed
          ? [lineOf(selection.anchorNode), lineOf(selection.focusNode)].filter((i) => i !== null)
          : [];
      setSpan((held) => {
        if (ends.length === 0) return null;
        const next = [Math.min(...ends), Math.max(...ends)] as const;
        return held && held[0] === next[0] && held[1] === next[1] ? held : next;
      });
    };
    document.addEventListener("selectionchange", update);
    return () => document.removeEventListener("selectionchange", update);
  }, [logRef]);
  return span;
}
