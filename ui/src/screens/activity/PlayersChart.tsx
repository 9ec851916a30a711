// Players online over the chosen points, with a pointer readout, the numbers as a table and the
// "Blame it on" overlay of one factor.
import { useMemo, useRef, useState, type PointerEvent } from "react";
import { describeCorrelation, type BlameFactor } from "../../activity/blame";
import {
  areaPath,
  chartBox,
  chartName,
  factorOverlay,
  gridLines,
  labelOverhang,
  linePath,
  nearestIndex,
  overlayValues,
  playersTop,
  playerValues,
  plotBottom,
  tableRows,
  xAt,
  xLabels,
  yAt,
} from "../../activity/chart";
import { formatCount, type Grain, pointLabel } from "../../activity/format";
import type { StatsPoint } from "../../activity/stats";

export interface PlayersChartProps {
  /** At least two points. */
  points: readonly StatsPoint[];
  grain: Grain;
  choices: readonly BlameFactor[];
  pick: string | null;
  onPick: (id: string | null) => void;
}

const { width, height, left, plotWidth } = chartBox;

export function PlayersChart({ points, grain, choices, pick, onPick }: PlayersChartProps) {
  const factor = choices.find((f) => f.id === pick) ?? null;
  const values = useMemo(() => playerValues(points), [points]);
  const top = playersTop(values);
  const overlay = useMemo(() => factorOverlay(points, factor), [points, factor]);
  const on = overlay?.on ?? false;
  const [hover, setHover] = useState<number | null>(null);
  const svg = useRef<SVGSVGElement>(null);
  const n = points.length;

  // With the overlay both lines share a 0 to 1 scale, so their shapes can be compared.
  const players = on ? values.map((v) => v / top) : values;
  const playersMax = on ? 1 : top;
  const playersLine = linePath(players, playersMax);
  const factorLine = on && overlay ? linePath(overlayValues(overlay), 1) : null;
  const hovered = hover !== null && hover < n ? hover : null;
  const grid = gridLines(top, on);
  // Room on the left for grid labels wider than the margin.
  const overhang = labelOverhang(grid);

  const point = (e: PointerEvent<SVGSVGElement>) => {
    const box = svg.current?.getBoundingClientRect();
    if (n < 2 || !box || box.width === 0) return;
    const x = -overhang + ((e.clientX - box.left) / box.width) * (width + overhang);
    setHover(nearestIndex(x, n));
  };

  return (
    <section className="chart">
      <div className="chart__head">
        <h3>Players online</h3>
        <span className="chart__note">
          {on
            ? "Both lines scaled to their own range, so the shapes can be compared"
            : `Highest at once, per ${grain}`}
        </span>
      </div>
      <div className="blame">
        <span className="blame__lead">Blame it on</span>
        {choices.map((f) => (
          <button
            key={f.id}
            type="button"
            className={f.id === pick ? "blame__pick is-on" : "blame__pick"}
            title={f.blurb}
            aria-pressed={f.id === pick}
            onClick={() => onPick(f.id === pick ? null : f.id)}
          >
            {f.label}
          </button>
        ))}
      </div>
      {factor && (
        <div className="legend">
          <span className="legend__item legend__item--players">Players</span>
          <span className="legend__item legend__item--factor">{factor.label}</span>
        </div>
      )}
      <svg
        ref={svg}
        className="chart__plot"
        viewBox={`${-overhang} 0 ${width + overhang} ${height}`}
        role="img"
        aria-label={chartName(grain, formatCount(top))}
        onPointerMove={point}
        onPointerLeave={() => setHover(null)}
      >
        <defs>
          <linearGradient id="actfill" x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="#d8a545" stopOpacity={0.34} />
            <stop offset="1" stopColor="#d8a545" stopOpacity={0.02} />
          </linearGradient>
          {factorLine && (
            <mask id="actfactor" maskUnits="userSpaceOnUse">
              <path key={factorLine} className="chart__draw" d={factorLine} pathLength={1} />
            </mask>
          )}
        </defs>
        {grid.map((g) => (
          <g key={g.label} className="chart__grid">
            <line x1={left} x2={left + plotWidth} y1={g.y} y2={g.y} />
            <text x={left - 7} y={g.y} textAnchor="end" dominantBaseline="middle">
              {g.label}
            </text>
          </g>
        ))}
        {xLabels(points, grain).map((l, i) => (
          <text key={i} className="chart__axis" x={l.x} y={height - 6} textAnchor={l.anchor}>
            {l.text}
          </text>
        ))}
        <path className="chart__area" d={areaPath(players, playersMax)} fill="url(#actfill)" />
        <path
          key={playersLine}
          className="chart__players chart__draw"
          d={playersLine}
          pathLength={1}
        />
        {factorLine && <path className="chart__factor" d={factorLine} mask="url(#actfactor)" />}
        {hovered !== null && (
          <g className="chart__pointer">
            <line
              className="chart__crosshair"
              x1={xAt(hovered, n)}
              x2={xAt(hovered, n)}
              y1={chartBox.top}
              y2={plotBottom}
            />
            <circle
              className="chart__dot"
              cx={xAt(hovered, n)}
              cy={yAt(players[hovered], playersMax)}
              r={4.5}
            />
            {on && overlay && (
              <circle
                className="chart__dot chart__dot--factor"
                cx={xAt(hovered, n)}
                cy={yAt(overlayValues(overlay)[hovered], 1)}
                r={4.5}
              />
            )}
          </g>
        )}
      </svg>
      <p className="chart__readout">
        {hovered === null ? (
          <span className="chart__hint">Point at the chart for exact numbers</span>
        ) : (
          <Readout
            point={points[hovered]}
            grain={grain}
            factor={factor}
            raw={overlay?.raw[hovered]}
          />
        )}
      </p>
      {factor && overlay && (
        <p className="blame__verdict">
          <b>{overlay.r === null ? "—" : `r = ${overlay.r.toFixed(2)}`}</b>{" "}
          {describeCorrelation(overlay.r, factor.plausible)}{" "}
          <span className="blame__blurb">{factor.blurb}</span>
        </p>
      )}
      <details className="table">
        <summary>Show the numbers</summary>
        <table>
          <caption>Players online and matches started, most recent first</caption>
          <thead>
            <tr>
              <th>When</th>
              <th>Busiest</th>
              <th>Matches</th>
            </tr>
          </thead>
          <tbody>
            {tableRows(points).map((p, i) => (
              <tr key={i}>
                <td>{pointLabel(p.time, grain)}</td>
                <td>{formatCount(p.peak)}</td>
                <td>{formatCount(p.matches)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </details>
    </section>
  );
}

function Readout(props: {
  point: StatsPoint;
  grain: Grain;
  factor: BlameFactor | null;
  raw: number | undefined;
}) {
  const { point, grain, factor, raw } = props;
  return (
    <>
      <b>{formatCount(point.peak)}</b> online · <b>{formatCount(point.matches)}</b> match
      {point.matches === 1 ? "" : "es"}
      {factor && raw !== undefined && (
        <>
          {" · "}
          {factor.label}: <b>{factor.say(raw)}</b>
        </>
      )}
      {" · "}
      {pointLabel(point.time, grain)}
    </>
  );
}
