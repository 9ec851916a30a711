export interface AcademyScreenProps {
  onClose: () => void;
}

/** The Academy, the course reader. */
export function AcademyScreen(_props: AcademyScreenProps) {
  return <section className="panel" />;
}
