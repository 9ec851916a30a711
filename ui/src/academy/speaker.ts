// Reading a page aloud through the web platform's speech synthesis, where it has one.

export interface Speaker {
  /** Cancels anything being spoken, then speaks `text`; `onEnd` runs when it ends or fails. */
  speak(text: string, onEnd: () => void): void;
  /** Stops speaking at once. */
  cancel(): void;
}

export const SPEECH_RATE = 0.95;

/** The platform's speaker, or null when it offers no speech synthesis. */
export function platformSpeaker(): Speaker | null {
  const synth = typeof window === "undefined" ? undefined : window.speechSynthesis;
  if (!synth || typeof SpeechSynthesisUtterance !== "function") return null;
  return {
    speak(text, onEnd) {
      synth.cancel();
      const utterance = new SpeechSynthesisUtterance(text);
      utterance.rate = SPEECH_RATE;
      utterance.onend = onEnd;
      utterance.onerror = onEnd;
      synth.speak(utterance);
    },
    cancel: () => synth.cancel(),
  };
}
