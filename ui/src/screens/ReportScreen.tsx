export interface ReportScreenProps {
  /** The knowledge base's music switch, true when unset. */
  musicOn: boolean;
  /** Writes the switch; the screen stops its own music first when turning it off. */
  onToggleMusic: (on: boolean) => void;
  onClose: () => void;
}

/** The Vizur Papers, the knowledge base. */
export function ReportScreen(_props: ReportScreenProps) {
  return <section className="panel" />;
}
