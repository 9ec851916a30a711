import type { ScreenProps } from "./types";

/** The update screen; its flow fills this panel. */
export function UpdateScreen(_props: ScreenProps) {
  return <section className="panel" />;
}
