export interface StatTileProps {
  label: string;
  value: string;
  sub?: string;
  tone?: "good" | "warn";
}

/** One figure of the dashboard's tile row: a label, the value in bold and an optional sub-line. */
export function StatTile({ label, value, sub, tone }: StatTileProps) {
  return (
    <div className="tile">
      <div className="tile__label">{label}</div>
      <div className={tone ? `tile__value tile__value--${tone}` : "tile__value"}>{value}</div>
      {sub !== undefined && <div className="tile__sub">{sub}</div>}
    </div>
  );
}
