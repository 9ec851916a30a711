// Returning to the window reloads the page's copies of the native state. A return fires both the
// document's focus event and the shell's focus notification, so a short guard makes it one
// reload.

export const FOCUS_RELOAD_GUARD_MS = 750;

/**
 * Whether a focus signal at `now` should reload. Never while the menu's rename row is open (the
 * reload would replace the name being typed); `last` is when the last focus reload began.
 */
export function focusReloadDue(now: number, last: number | null, renaming: boolean): boolean {
  if (renaming) return false;
  return last === null || now - last >= FOCUS_RELOAD_GUARD_MS;
}
