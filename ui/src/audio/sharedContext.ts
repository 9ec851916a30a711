// The page's one Web Audio context. Every sound of the page is synthesised into it; a page that
// cannot make one stays silent rather than failing.

let context: AudioContext | null = null;

/**
 * The shared context, created on first use; resumed (without waiting) when the platform left it
 * suspended. Null when the platform offers no Web Audio or refuses to make a context.
 */
export function sharedAudioContext(): AudioContext | null {
  if (context === null) {
    try {
      context = typeof AudioContext === "function" ? new AudioContext() : null;
    } catch {
      context = null;
    }
  }
  if (context?.state === "suspended") context.resume().catch(() => undefined);
  return context;
}
