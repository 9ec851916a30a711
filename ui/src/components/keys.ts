// Which key a keydown stands for, whatever engine delivered it.
//
// WebKitGTK names some keys "Unidentified": Shift+Tab comes from GTK as ISO_Left_Tab, a keysym
// WebKit has no name for, so its keydown carries `key` "Unidentified" with `code` "Tab",
// keyCode 9 and shiftKey set. A handler that compares `key` alone then misses it. React's own
// keyboard events already fall back on the key code; listeners on the document do not.

type KeyFields = Pick<KeyboardEvent, "key" | "code" | "keyCode">;

/** Names of the keys the page handles, by the key code a keydown carries. */
const byKeyCode: Record<number, string> = {
  9: "Tab",
  13: "Enter",
  27: "Escape",
  37: "ArrowLeft",
  38: "ArrowUp",
  39: "ArrowRight",
  40: "ArrowDown",
};

/** The same keys by their physical position (`code`), where the names differ. */
const byCode: Record<string, string> = {
  Tab: "Tab",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Escape: "Escape",
  ArrowLeft: "ArrowLeft",
  ArrowUp: "ArrowUp",
  ArrowRight: "ArrowRight",
  ArrowDown: "ArrowDown",
};

/**
 * The key's name as the web platform gives it ("Tab", "Escape", "ArrowLeft", ...), taken from
 * `code` or the key code when the engine left `key` empty or "Unidentified".
 */
export function keyOf(event: KeyFields): string {
  if (event.key && event.key !== "Unidentified") return event.key;
  return byCode[event.code] ?? byKeyCode[event.keyCode] ?? "Unidentified";
}
