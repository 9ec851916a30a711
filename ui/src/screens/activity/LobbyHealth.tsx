// The fold-out on how reliably agreed matches actually start.
import { useState } from "react";
import { formatCount, formatDuration } from "../../activity/format";
import { battleShare, isSlow, mainCause, reasonRows, startGauge } from "../../activity/health";
import type { LobbyStats } from "../../activity/stats";

export function LobbyHealth({ stats }: { stats: LobbyStats }) {
  const [open, setOpen] = useState(false);
  return (
    <section className="health">
      <button
        type="button"
        className="health__toggle"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {open ? "▾" : "▸"} How the lobby is behaving
      </button>
      {open && <HealthBody stats={stats} />}
    </section>
  );
}

function HealthBody({ stats }: { stats: LobbyStats }) {
  const start = stats.startSeconds;
  const gauge = startGauge(start);
  const { matches, completed } = stats.totals ?? {};
  const byFormat = stats.startByFormat ?? [];
  const reasons = stats.reasons ?? [];
  const cause = mainCause(reasons);
  return (
    <>
      <p className="health__lede">
        A match is a small process: two people agree, both games open, they meet. These are the
        numbers that say whether that process is working — not how popular it is.
      </p>
      <div className="health__gauges">
        <div className="gauge">
          <div className="gauge__label">Time to start a match</div>
          <div className="gauge__track">
            <div className="gauge__bar" style={{ width: `${gauge.fill}%` }} />
            <div
              className="gauge__marker"
              style={{ left: `${gauge.marker}%` }}
              title={`9 in 10 start within ${formatDuration(start?.p90)}`}
            />
          </div>
          <div className="gauge__scale">
            <span>0s</span>
            <span>called off at 60s</span>
          </div>
          <p className="gauge__reading">
            Half start within <b>{formatDuration(start?.median)}</b>, nine in ten within{" "}
            <b>{formatDuration(start?.p90)}</b>.
          </p>
          {start?.samples !== undefined && start.samples !== 0 && (
            <p className="gauge__foot">Over {formatCount(start.samples)} starts</p>
          )}
        </div>
        <div className="gauge">
          <div className="gauge__label">Matches that reach the battle</div>
          <div className="gauge__share">{battleShare(stats.totals)}</div>
          <p className="gauge__reading">
            {formatCount(completed)} of {formatCount(matches)} agreed matches actually started.
          </p>
        </div>
      </div>
      {byFormat.length > 0 && (
        <div className="byformat">
          <h4 className="byformat__head">How long a start takes, by format</h4>
          <table>
            <thead>
              <tr>
                <th>Format</th>
                <th>Half start within</th>
                <th>9 in 10 within</th>
                <th>Measured</th>
              </tr>
            </thead>
            <tbody>
              {byFormat.map((f, i) => (
                <tr key={i}>
                  <td>{f.name}</td>
                  <td>{formatDuration(f.median)}</td>
                  <td className={isSlow(f) ? "byformat__slow" : undefined}>
                    {formatDuration(f.p90)}
                    {isSlow(f) && " — slow"}
                  </td>
                  <td>{formatCount(f.samples)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {reasons.length > 0 && (
        <div className="pareto">
          <h4 className="pareto__head">Why the rest didn't</h4>
          {reasonRows(reasons).map((r, i) => (
            <div className="pareto__row" key={i}>
              <span className="pareto__reason">{r.reason}</span>
              <span className="pareto__track">
                <span className="pareto__bar" style={{ width: `${r.width}%` }} />
              </span>
              <span className="pareto__count">{formatCount(r.count)}</span>
            </div>
          ))}
          {cause !== null && <p className="pareto__close">{cause}</p>}
        </div>
      )}
    </>
  );
}
