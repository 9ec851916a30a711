// Writing the settings record. The native side writes two fields of the same record itself
// (`ppssppExe`, `saveResetFor`), and the page's copy of them can be older than the file, so every
// write takes those two from a fresh `get_state` just before it: a native write is never put
// back to an older value. The fresh read also means no write is ever built from a record the
// page has not read.
import { launcherStateFields, type LauncherState } from "../shell/types";

/** Fields that only native commands change; the page passes them through. */
export const nativeFields = ["ppssppExe", "saveResetFor"] as const;

/**
 * The whole record to write: the page's fields from `base` (the page's copy, or the fresh record
 * when the page holds none yet), the native fields from `fresh`, then the change, which wins
 * even over a native field (a flow that records a reset sets `saveResetFor` on purpose).
 */
export function composeRecord(
  base: LauncherState | null,
  fresh: LauncherState,
  change: Partial<LauncherState>,
): LauncherState {
  const merged: Record<string, unknown> = { ...(base ?? fresh) };
  for (const field of nativeFields) merged[field] = fresh[field];
  Object.assign(merged, change);
  const out: Record<string, unknown> = {};
  for (const field of launcherStateFields) out[field] = merged[field] ?? null;
  return out as unknown as LauncherState;
}

export interface SettingsIo {
  read(): Promise<LauncherState>;
  write(next: LauncherState): Promise<unknown>;
}

/**
 * Writes run one after another, so two quick changes cannot interleave their read and write.
 * Resolves with the record written; rejects with the failure text of the read or the write.
 */
export function createSettingsWriter(io: SettingsIo) {
  let queue: Promise<unknown> = Promise.resolve();
  return (base: () => LauncherState | null, change: Partial<LauncherState>) => {
    const run = async () => {
      const fresh = await io.read();
      const record = composeRecord(base(), fresh, change);
      await io.write(record);
      return record;
    };
    const result = queue.then(run, run);
    queue = result.catch(() => undefined);
    return result;
  };
}
