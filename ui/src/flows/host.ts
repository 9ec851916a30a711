// What the flows need from the page shell: its busy, error and notice lines, its copies of the
// settings record and the update status, the name field, and the shared operations. The flows
// are plain objects over this interface, so they run the same under the page and in tests.
import type { LauncherState } from "../shell/types";
import type { UpdateInfo } from "../shell/flowTypes";
import { failureText } from "../shell/bridge";

export interface FlowHost {
  /** Shows the busy block with this text, or removes it (null). */
  setBusy(text: string | null): void;
  setError(text: string | null): void;
  setNotice(text: string | null): void;
  /** Clears both lines, as a flow does when it begins. */
  clearLines(): void;

  /** The page's settings copy as it stands, or null before the first read. */
  settings(): LauncherState | null;
  /** Writes the whole record with these fields changed; rejects with the failure text. */
  writeSettings(change: Partial<LauncherState>): Promise<void>;
  /** Reloads the settings copy, emulator status and backups (shows its own failure). */
  refreshState(): Promise<void>;
  /** The shared update check; `force` skips the five-minute throttle. Never rejects. */
  throttledUpdateCheck(force: boolean): Promise<void>;
  /** Records a pending save reset as done when the installed patch is current. Never rejects. */
  recordResetIfCurrent(): Promise<void>;

  updateStatus(): UpdateInfo | null;
  setUpdateStatus(info: UpdateInfo): void;
  /** Marks the held update status's save reset as done. */
  clearSaveResetPending(): void;

  /** The display-name field shared with the menu's rename row, as typed. */
  nameField(): string;
  /** Shows the install screen (the install flow sets its own step). */
  openInstallScreen(): void;
}

/**
 * Runs one flow under a busy text: the text is shown first and removed when the flow ends,
 * whatever the outcome; a failure of `body` goes to the error line as its text, unchanged.
 */
export async function withBusy(
  host: FlowHost,
  text: string,
  body: () => Promise<void>,
): Promise<void> {
  host.setBusy(text);
  try {
    await body();
  } catch (e) {
    host.setError(failureText(e));
  } finally {
    host.setBusy(null);
  }
}
