import type { ScreenProps } from "./types";

/** The install screen; its flow fills this panel. */
export function InstallScreen(_props: ScreenProps) {
  return <section className="panel" />;
}
