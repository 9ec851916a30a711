// The one place that touches the shell's injected `window.__QV__`. Everything else on the page
// reaches native code through the typed wrappers of this folder, which tests replace with a
// fake native side installed before the page loads.

export type EventHandler = (payload: unknown) => void;

export interface QvBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): number;
  unlisten(id: number): void;
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __QV__?: QvBridge;
  }
}

function bridge(): QvBridge {
  const b = window.__QV__;
  if (!b) throw new Error("The launcher's native side is not available.");
  return b;
}

/** Sends one request; resolves with the reply value, rejects with the failure text. */
export function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (e) {
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the contract: a failure is its text alone
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

/** Registers a handler for a native event; the returned function removes it. */
export function listen(event: string, handler: EventHandler): () => void {
  const b = bridge();
  const id = b.listen(event, handler);
  return () => b.unlisten(id);
}

/** The failure text of a rejected call, as the page shows it. */
export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
