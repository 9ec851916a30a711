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
  if (typeof window === "undefined" || !("speechSynthesis" in window)) return null;
  if (typeof SpeechSynthesisUtterance !== "function") return null;
  const synth = window.speechSynthesis;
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
