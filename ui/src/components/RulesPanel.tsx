import { useState } from "react";
import { findFormat, meleeSettings } from "../app/formats";
import { ExternalLink } from "./ExternalLink";

/**
 * The fold-out rules of one format. Folded at first; the fold stays as it is when the format
 * changes, so a player comparing formats keeps it open.
 */
export function RulesPanel({ formatId }: { formatId: string }) {
  const [open, setOpen] = useState(false);
  const format = findFormat(formatId);
  if (!format || format.rules.length === 0) return null;
  return (
    <div className="rulespanel">
      <button
        type="button"
        className="rulespanel__toggle"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span>
          {open ? "▾" : "▸"} {format.label} rules
        </span>
        {format.slot && <span className="rulespanel__slot">{format.slot}</span>}
      </button>
      {open && (
        <div className="rulespanel__body">
          <ul>
            {format.rules.map((rule) => (
              <li key={rule}>{rule}</li>
            ))}
          </ul>
          {format.melee ? (
            <>
              <h3>Melee settings</h3>
              <dl className="rulespanel__settings">
                {meleeSettings.map(([name, value]) => (
                  <div key={name}>
                    <dt>{name}</dt>
                    <dd>{value}</dd>
                  </div>
                ))}
              </dl>
            </>
          ) : (
            <p className="rulespanel__note">
              Cooperative — the host picks the mission in-game, so there's no map to settle and the
              Melee settings don't apply.
            </p>
          )}
          {format.missions && (
            <>
              <h3>Missions, in unlock order</h3>
              <ol className="rulespanel__missions">
                {format.missions.map((m) => (
                  <li key={m.name}>
                    {m.name}
                    {m.parts !== undefined && <span> · {m.parts} parts</span>}
                  </li>
                ))}
              </ol>
            </>
          )}
          {format.link && (
            <p className="rulespanel__link">
              <ExternalLink href={format.link}>Full {format.label} ruleset</ExternalLink>
            </p>
          )}
        </div>
      )}
    </div>
  );
}
