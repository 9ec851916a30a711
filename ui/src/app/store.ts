// A small observable value: the page's state lives here rather than in a component, so that the
// flows, which await many native calls, always read the current state instead of a copy caught
// when they began.
import { useSyncExternalStore } from "react";

export interface Store<T> {
  get: () => T;
  /** Merges a partial state, or the partial state a function derives from the current one. */
  set: (change: Partial<T> | ((current: T) => Partial<T>)) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createStore<T extends object>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set(change) {
      const part = typeof change === "function" ? change(value) : change;
      value = { ...value, ...part };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The store's current value; the component re-renders on every change. */
export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}
