// The page's questions to the player (the flows' and the menu's), through the shell's dialogs.
import { messageDialog, openDialog } from "../shell/plugins";

// A dialog opens at the current choice, when there is one.
const startingAt = (current: string | null | undefined) =>
  current ? { defaultPath: current } : {};

/** One file of the given kind, or null when the dialog was cancelled. */
export const pickFile = (
  name: string,
  extension: string,
  { title, current }: { title?: string; current?: string | null } = {},
) =>
  openDialog({
    directory: false,
    ...(title ? { title } : {}),
    filters: [{ name, extensions: [extension] }],
    ...startingAt(current),
  });

/** One folder, or null when the dialog was cancelled. */
export const pickFolder = (current?: string | null) =>
  openDialog({ directory: true, ...startingAt(current) });

/**
 * A warning with two buttons; true only when the player pressed `okLabel` (the shell's own
 * "Ok" when none is given). Closing the dialog any other way, or a dialog that could not be
 * shown, counts as refused.
 */
export async function confirmWarning(
  title: string,
  paragraphs: readonly string[],
  labels?: { okLabel: string; cancelLabel: string },
): Promise<boolean> {
  try {
    const pressed = await messageDialog(paragraphs.join("\n\n"), {
      title,
      kind: "warning",
      ...labels,
    });
    return pressed === (labels?.okLabel ?? "Ok");
  } catch {
    return false;
  }
}
