// The flows' questions to the player, through the shell's dialogs.
import { messageDialog, openDialog } from "../shell/plugins";

/** One file of the given kind, or null when the dialog was cancelled. */
export const pickFile = (name: string, extension: string) =>
  openDialog({ directory: false, filters: [{ name, extensions: [extension] }] });

/** One folder, or null when the dialog was cancelled. */
export const pickFolder = () => openDialog({ directory: true });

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
