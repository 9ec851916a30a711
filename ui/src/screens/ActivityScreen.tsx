// Lobby Activity: how busy the lobby is, drawn from the one statistics document the shell holds.
// The range, the custom dates and the picked factor live here and go back to their defaults
// whenever the shell builds the screen afresh.
import { useMemo, useState } from "react";
import { blameFactors } from "../activity/blame";
import { formatCount, formatDuration, relativeAge } from "../activity/format";
import { busiestHour, heatGrid } from "../activity/heat";
import { isHealthy } from "../activity/health";
import {
  customRangeId,
  defaultRangeId,
  hasSomethingToShow,
  matchesIn,
  olderBuildNote,
  pickSeries,
  rangeTileLabel,
  rangeWindow,
  statsRanges,
  type Chosen,
} from "../activity/range";
import type { LobbyStats } from "../activity/stats";
import { pageClock } from "../shell/clock";
import { FormatSplit } from "./activity/FormatSplit";
import { HeatMap } from "./activity/HeatMap";
import { LobbyHealth } from "./activity/LobbyHealth";
import { PlayersChart } from "./activity/PlayersChart";
import { StatTile } from "./activity/StatTile";
import { useScreenHeading } from "../components/screenFocus";

export interface ActivityScreenProps {
  stats: LobbyStats | null;
  loading: boolean;
  error: string | null;
  onRefresh: () => void;
  /** Back to the menu, and nothing else. */
  onBack: () => void;
}

interface RangeChoice {
  range: string;
  from: string;
  to: string;
}

/** Lobby Activity, the statistics dashboard. */
export function ActivityScreen({ stats, loading, error, onRefresh, onBack }: ActivityScreenProps) {
  const heading = useScreenHeading();
  const [choice, setChoice] = useState<RangeChoice>({ range: defaultRangeId, from: "", to: "" });
  // "Now" is taken when the range or a date changes, not on each refresh of the figures.
  const [bounds, setBounds] = useState(() => rangeWindow(defaultRangeId, "", "", pageClock.now()));
  const [pick, setPick] = useState<string | null>(null);

  const choose = (change: Partial<RangeChoice>) => {
    const next = { ...choice, ...change };
    if (next.range === choice.range && next.from === choice.from && next.to === choice.to) return;
    setChoice(next);
    setBounds(rangeWindow(next.range, next.from, next.to, pageClock.now()));
  };

  const chosen = useMemo<Chosen>(
    () => (stats ? pickSeries(stats, bounds.start, bounds.end) : { points: [], grain: "month" }),
    [stats, bounds],
  );
  const showFigures = stats !== null && hasSomethingToShow(stats, chosen.points);
  const age = relativeAge(stats?.generatedAt, pageClock.now());

  return (
    <section className="panel dash">
      <div className="dash__head">
        <div>
          <h2 ref={heading} tabIndex={-1}>
            Lobby Activity
          </h2>
          <p className="dash__age">
            Published by <b>{stats?.source ?? "the lobby"}</b>
            {age !== null && ` ${age}`}. Nothing here identifies a player — it is counts only.
          </p>
        </div>
        <button type="button" className="btn btn--sm" disabled={loading} onClick={onRefresh}>
          {loading ? "Checking…" : "Refresh"}
        </button>
      </div>

      {error !== null && stats === null && (
        <QuietAlert title="No figures to show yet" text={error} />
      )}
      {error === null && !loading && !showFigures && (
        <QuietAlert
          title="Nothing to show yet"
          text="The lobby hasn't recorded anything so far. Figures appear here as people play — there is nothing to set up on your end."
        />
      )}
      {stats !== null && showFigures && (
        <Figures
          stats={stats}
          chosen={chosen}
          choice={choice}
          onChoose={choose}
          pick={pick}
          onPick={setPick}
        />
      )}

      <div className="actions">
        <button type="button" className="btn" onClick={onBack}>
          Back
        </button>
      </div>
    </section>
  );
}

function QuietAlert({ title, text }: { title: string; text: string }) {
  return (
    <div className="alert alert--quiet">
      <p>
        <strong>{title}</strong>
      </p>
      <p>{text}</p>
    </div>
  );
}

// The range buttons: the presets, then the custom range.
const rangePicks = [...statsRanges, { id: customRangeId, label: "Custom" }];

function Figures(props: {
  stats: LobbyStats;
  chosen: Chosen;
  choice: RangeChoice;
  onChoose: (change: Partial<RangeChoice>) => void;
  pick: string | null;
  onPick: (id: string | null) => void;
}) {
  const { stats, chosen, choice, onChoose, pick, onPick } = props;
  const { points, grain } = chosen;
  const busiest = useMemo(
    () => (grain === "hour" && points.length > 0 ? busiestHour(heatGrid(points)) : null),
    [points, grain],
  );
  const note = olderBuildNote(stats);
  const median = stats.startSeconds?.median;
  const inMatch = stats.now?.inMatch;

  return (
    <>
      <div className="spans">
        {rangePicks.map((r) => (
          <button
            key={r.id}
            type="button"
            className={r.id === choice.range ? "spans__pick is-on" : "spans__pick"}
            aria-pressed={r.id === choice.range}
            onClick={() => onChoose({ range: r.id })}
          >
            {r.label}
          </button>
        ))}
        {choice.range === customRangeId && (
          <span className="spans__dates">
            <input
              type="date"
              aria-label="From"
              value={choice.from}
              onChange={(e) => onChoose({ from: e.target.value })}
            />
            <span>to</span>
            <input
              type="date"
              aria-label="To"
              value={choice.to}
              onChange={(e) => onChoose({ to: e.target.value })}
            />
          </span>
        )}
        <span className="spans__count">
          {points.length > 0
            ? `${formatCount(points.length)} points, one per ${grain}`
            : "nothing recorded in this range"}
        </span>
      </div>

      {note !== null && <p className="dash__behind">{note}</p>}

      <div className="tiles">
        <StatTile
          label="Online now"
          value={formatCount(stats.now?.online)}
          sub={inMatch !== undefined ? `${formatCount(inMatch)} in a match` : undefined}
        />
        <StatTile
          label={`Matches · ${rangeTileLabel(choice.range)}`}
          value={formatCount(matchesIn(points))}
        />
        <StatTile
          label="Matches all time"
          value={formatCount(stats.totals?.matches)}
          sub={busiest !== null ? `Busiest: ${busiest}` : undefined}
        />
        <StatTile
          label="Time to start"
          value={formatDuration(median)}
          sub={
            median === undefined
              ? undefined
              : isHealthy(median)
                ? "Healthy"
                : "Slower than it should be"
          }
          tone={median === undefined ? undefined : isHealthy(median) ? "good" : "warn"}
        />
      </div>

      {points.length >= 2 && (
        <PlayersChart
          points={points}
          grain={grain}
          choices={blameFactors}
          pick={pick}
          onPick={onPick}
        />
      )}
      {points.length >= 2 && grain === "hour" && <HeatMap hours={points} />}
      {(stats.formats?.length ?? 0) > 0 && <FormatSplit formats={stats.formats ?? []} />}
      <LobbyHealth stats={stats} />
    </>
  );
}
