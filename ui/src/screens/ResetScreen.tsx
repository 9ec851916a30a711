import type { ScreenProps } from "./types";

/** The reset screen; its flow fills this panel. */
export function ResetScreen(_props: ScreenProps) {
  return <section className="panel" />;
}
