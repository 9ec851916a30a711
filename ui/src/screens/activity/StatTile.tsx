export interface StatTileProps {
  label: string;
  value: string;
  sub?: string;
  tone?: "good" | "warn";
}

// The value's type size: 30 px, smaller for a figure that would not fit the narrowest tile
// (about 118 px of text at the window's width) on one line; never below 14 px, where what
// still does not fit breaks between its characters. Widths are those of bold tabular figures
// in the widest system fonts, in ems: digits 0.7, letters 0.8, separators and blanks 0.35.
const valueWidth = 118;
function valueFontSize(value: string): number {
  const ems = [...value].reduce(
    (sum, c) => sum + (/[0-9]/.test(c) ? 0.7 : /\p{L}/u.test(c) ? 0.8 : 0.35),
    0,
  );
  return Math.max(14, Math.min(30, Math.floor(valueWidth / ems)));
}

/** One figure of the dashboard's tile row: a label, the value in bold and an optional sub-line. */
export function StatTile({ label, value, sub, tone }: StatTileProps) {
  const size = valueFontSize(value);
  return (
    <div className="tile">
      <div className="tile__label">{label}</div>
      <div
        className={tone ? `tile__value tile__value--${tone}` : "tile__value"}
        style={size < 30 ? { fontSize: size } : undefined}
      >
        {value}
      </div>
      {sub !== undefined && <div className="tile__sub">{sub}</div>}
    </div>
  );
}
