// Which formats get played, all time: one split bar and its key.
import { formatCount } from "../../activity/format";
import { formatSplit } from "../../activity/split";
import type { FormatCount } from "../../activity/stats";

export function FormatSplit({ formats }: { formats: readonly FormatCount[] }) {
  const { total, parts } = formatSplit(formats);
  if (parts.length === 0) return null;
  const colour = (c: string | null) => (c ? { background: c } : undefined);
  return (
    <section className="chart split">
      <div className="chart__head">
        <h3>What gets played</h3>
        <span className="chart__note">{formatCount(total)} matches, all time</span>
      </div>
      <div className="split__bar">
        {parts.map((p, i) => (
          <span
            key={i}
            className="split__part"
            style={{ flexBasis: `${p.share}%`, ...colour(p.colour) }}
            title={`${p.name}: ${formatCount(p.count)}`}
          />
        ))}
      </div>
      <ul className="split__key">
        {parts.map((p, i) => (
          <li key={i} className="split__item">
            <span className="split__dot" style={colour(p.colour)} />
            <span className="split__name">{p.name}</span>
            <span className="split__count">
              {formatCount(p.count)} · {p.percent}%
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
