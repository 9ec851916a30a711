// The week-by-hour heat map of the hourly points, in the player's local time.
import { useMemo, useState } from "react";
import { dayNames, formatCount, hourLabel } from "../../activity/format";
import { heatColour, heatGrid, heatMax } from "../../activity/heat";
import type { StatsPoint } from "../../activity/stats";

const hourMarks = [0, 6, 12, 18];
const hours = Array.from({ length: 24 }, (_, h) => h);

export function HeatMap({ hours: points }: { hours: readonly StatsPoint[] }) {
  const grid = useMemo(() => heatGrid(points), [points]);
  const max = heatMax(grid);
  const [pointed, setPointed] = useState<{ day: number; hour: number } | null>(null);
  const pointedValue = pointed ? grid[pointed.day][pointed.hour] : null;

  return (
    <section className="chart heat">
      <div className="chart__head">
        <h3>When the Quorvale plays</h3>
        <span className="chart__note">Your local time · brighter is busier</span>
      </div>
      <div className="heat__marks" aria-hidden="true">
        {hourMarks.map((h) => (
          <span key={h} className="heat__mark" style={{ left: `${(h / 24) * 100}%` }}>
            {hourLabel(h)}
          </span>
        ))}
      </div>
      <div className="heat__grid" onPointerLeave={() => setPointed(null)}>
        {grid.map((row, day) => (
          <div className="heat__row" key={day}>
            <span className="heat__day">{dayNames[day]}</span>
            <div className="heat__cells">
              {hours.map((hour) => {
                const v = row[hour];
                const colour = v === null ? null : heatColour(v, max);
                return (
                  <span
                    key={hour}
                    className={v === null ? "heat__cell heat__cell--none" : "heat__cell"}
                    style={colour ? { background: colour } : undefined}
                    title={`${dayNames[day]} ${hour}:00 — ${v === null ? "no reading" : `${formatCount(v)} online`}`}
                    onPointerEnter={() => setPointed({ day, hour })}
                  />
                );
              })}
            </div>
          </div>
        ))}
      </div>
      <p className="chart__readout">
        {pointed ? (
          <>
            <b>{dayNames[pointed.day]}</b> {hourLabel(pointed.hour)} —{" "}
            {pointedValue === null
              ? "no reading yet"
              : `${formatCount(pointedValue)} online at once`}
          </>
        ) : (
          <span className="chart__hint">Point at an hour for its number</span>
        )}
      </p>
    </section>
  );
}
