// Reading text aloud through the view's speech synthesis, where it has one.

export interface Speaker {
  /** Cancels anything being spoken, then speaks `text`; `onEnd` runs when it ends or fails. */
  speak(text: string, onEnd: () => void): void;
  /** Stops speaking at once. */
  cancel(): void;
}

/** A speaker at `rate` (1 is the voice's own pace), or null when the view cannot speak. */
export function viewSpeaker(rate: number): Speaker | null {
  const synth = typeof window === "undefined" ? undefined : window.speechSynthesis;
  if (!synth || typeof SpeechSynthesisUtterance !== "function") return null;
  return {
    speak(text, onEnd) {
      synth.cancel();
      const utterance = new SpeechSynthesisUtterance(text);
      utterance.rate = rate;
      utterance.onend = onEnd;
      utterance.onerror = onEnd;
      synth.speak(utterance);
    },
    cancel: () => synth.cancel(),
  };
}
