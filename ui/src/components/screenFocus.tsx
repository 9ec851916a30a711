// Where keyboard focus goes when the screen changes.
//
// The control that changed the screen (a menu entry, a Back button, "← Menu") goes away with the
// screen it stood on, and focus with it: nothing would be read, and the next Tab would start at
// the top of the document. So the new screen's heading takes focus (it is focusable from script
// only, tabindex -1, and draws no ring), and its name is read. On the way back to the menu,
// focus returns to the entry that opened the screen.
//
// Focus moves only when it was lost: never away from the changelog dialog, which stays open
// while a flow ends and its screen comes back, and not on the page's first screen, which a
// screen reader reads from the top.
import {
  createContext,
  useContext,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from "react";

/** What the page remembers about screen changes, across the screens' own lifetimes. */
class ScreenFocusMemory {
  private shown = false;
  private returnTo: string | null = null;

  /** True for the page's first screen only; every later one comes in place of another. */
  takeFirst(): boolean {
    const first = !this.shown;
    this.shown = true;
    return first;
  }

  /** The menu entry titled `entry` led away from the menu. */
  leftBy(entry: string): void {
    this.returnTo = entry;
  }

  /** Whether focus is to come back to the entry titled `entry`; it comes back once. */
  takeReturn(entry: string): boolean {
    if (this.returnTo !== entry) return false;
    this.returnTo = null;
    return true;
  }
}

const MemoryContext = createContext<ScreenFocusMemory | null>(null);

/** Holds the memory for the screens below it; `App` draws one around the page. */
export function ScreenFocusScope({ children }: { children: ReactNode }) {
  const [memory] = useState(() => new ScreenFocusMemory());
  return <MemoryContext value={memory}>{children}</MemoryContext>;
}

/** Focus has nowhere to be: the control that held it went away with its screen. */
function focusLost(): boolean {
  const at = document.activeElement;
  return at === null || at === document.body || at === document.documentElement;
}

/**
 * The ref for a screen's heading (give the heading tabIndex -1): when the screen comes up in
 * place of another and focus was lost on the way, the heading takes it.
 */
export function useScreenHeading<
  T extends HTMLElement = HTMLHeadingElement,
>(): RefObject<T | null> {
  const memory = useContext(MemoryContext);
  const heading = useRef<T>(null);
  useLayoutEffect(() => {
    const first = memory?.takeFirst() ?? false;
    if (!first && focusLost()) heading.current?.focus({ preventScroll: true });
  }, [memory]);
  return heading;
}

/**
 * For the menu entry titled `title`, whose button is `button`: gives the button focus when the
 * menu comes back from the screen the entry opened. Returns what the entry calls as it opens
 * its screen.
 */
export function useMenuEntryFocus(
  title: string,
  button: RefObject<HTMLButtonElement | null>,
): () => void {
  const memory = useContext(MemoryContext);
  useLayoutEffect(() => {
    if (memory?.takeReturn(title) && focusLost()) button.current?.focus({ preventScroll: true });
  }, [memory, title, button]);
  return () => memory?.leftBy(title);
}
