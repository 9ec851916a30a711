// A scripted native side for unit tests: window.__QV__ answering from handlers, logging calls.
import type { PpssppStatus, UpdateInfo } from "../../src/shell/types";
import { emptyLauncherState, type LauncherState } from "../../src/shell/types";
import { lostPpsspp, updateInfo as browserUpdateInfo } from "../browser/fixtures.mjs";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeNative {
  calls: { name: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  state: LauncherState;
  emit(event: string, payload: unknown): void;
  count(name: string): number;
}

export function installFakeNative(handlers: Record<string, Handler> = {}): FakeNative {
  const listeners = new Map<number, { event: string; fn: (p: unknown) => void }>();
  let nextId = 1;
  const native: FakeNative = {
    calls: [],
    handlers: {
      get_state: () => ({ ...native.state }),
      set_state: (args) => {
        native.state = { ...(args.next as LauncherState) };
        return null;
      },
      ppsspp_status: () => status(),
      list_save_backups: () => [],
      game_state: () => ({ running: false, inSession: false }),
      "plugin:app|version": () => "0.13.1",
      ...handlers,
    },
    state: { ...emptyLauncherState },
    emit(event, payload) {
      for (const l of [...listeners.values()]) if (l.event === event) l.fn(payload);
    },
    count: (name) => native.calls.filter((c) => c.name === name).length,
  };
  window.__QV__ = {
    invoke(name, args) {
      native.calls.push({ name, args: structuredClone(args) });
      const handler = native.handlers[name];
      if (!handler) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, fn) {
      const id = nextId++;
      listeners.set(id, { event, fn });
      return id;
    },
    unlisten: (id) => void listeners.delete(id),
    emit: (event, payload) => native.emit(event, payload),
  };
  return native;
}

export function status(change: Partial<PpssppStatus> = {}): PpssppStatus {
  return { ...lostPpsspp, ...change };
}

export const updateInfo = (change: Partial<UpdateInfo> = {}): UpdateInfo =>
  browserUpdateInfo(change);

/** Lets every promise that is already settled run its callbacks. */
export const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};
