// The report, "The Vizur Papers": what the players have learned, with its search, the differences
// switch and its own music loop, which plays only while this screen is shown and the switch is on.
import { useEffect, useMemo, useState } from "react";
import { ExternalLink, openExternal } from "../components/ExternalLink";
import { keyOf } from "../components/keys";
import { useScreenKeys } from "../components/useScreenKeys";
import { patchChangelogPage } from "../config";
import {
  differencesCount,
  filterReport,
  isEntryOpen,
  reportEntries,
  noMatchText,
  toggleOpened,
} from "../report/entries";
import type { Block, ReportEntry } from "../report/model";
import { startReportMusic, stopReportMusic } from "../report/music";
import { useScreenHeading } from "../components/screenFocus";

export interface ReportScreenProps {
  /** The report's music switch, true when unset. */
  musicOn: boolean;
  /** Writes the switch; the screen stops its own music first when turning it off. */
  onToggleMusic: (on: boolean) => void;
  onClose: () => void;
}

const differencesTotal = differencesCount(reportEntries);

function Blocks({ blocks }: { blocks: readonly Block[] }) {
  return blocks.map((block, i) =>
    "p" in block ? (
      <p key={i}>{block.p}</p>
    ) : (
      <ul key={i}>
        {block.list.map((item, j) => (
          <li key={j}>{item}</li>
        ))}
      </ul>
    ),
  );
}

function Entry({
  entry,
  open,
  onToggle,
}: {
  entry: ReportEntry;
  open: boolean;
  onToggle: () => void;
}) {
  return (
    <div className="knowledge__entry">
      <button type="button" className="knowledge__title" aria-expanded={open} onClick={onToggle}>
        <span className="knowledge__caret" aria-hidden="true">
          {open ? "▾" : "▸"}
        </span>
        <span>{entry.title}</span>
        {entry.pvp && !open && <span className="knowledge__flag">Quorvale differs</span>}
      </button>
      {open && (
        <div className="knowledge__body">
          <Blocks blocks={entry.body} />
          {entry.pvp && (
            <div className="knowledge__pvp">
              <strong>In Quorvale PvP</strong>
              <Blocks blocks={entry.pvp} />
            </div>
          )}
          {entry.links && (
            <ul className="knowledge__links">
              {entry.links.map((link) => (
                <li key={link.url}>
                  <ExternalLink href={link.url}>{link.label}</ExternalLink>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

export function ReportScreen({ musicOn, onToggleMusic, onClose }: ReportScreenProps) {
  const heading = useScreenHeading();
  const [search, setSearch] = useState("");
  const [differencesOnly, setDifferencesOnly] = useState(false);
  const [opened, setOpened] = useState<ReadonlySet<string>>(() => new Set());

  useEffect(() => {
    if (!musicOn) return;
    return startReportMusic();
  }, [musicOn]);

  useScreenKeys((event) => {
    if (keyOf(event) === "Escape") onClose();
  });

  const groups = useMemo(
    () => filterReport(reportEntries, search, differencesOnly),
    [search, differencesOnly],
  );

  const toggleMusic = (on: boolean) => {
    // The loop stops at once; the switch itself follows once the setting is stored.
    if (!on) stopReportMusic();
    onToggleMusic(on);
  };

  return (
    <section className="panel report" aria-label="The Vizur Papers">
      <div className="report__head">
        <h2 ref={heading} tabIndex={-1} className="report__title">
          The Vizur Papers
        </h2>
        <label className="report__music" title="Background music, for this screen only">
          <input
            type="checkbox"
            checked={musicOn}
            onChange={(event) => toggleMusic(event.target.checked)}
          />{" "}
          Music
        </label>
      </div>
      <p className="report__preamble">
        What the Quorvale has learned, set down plainly — so that nobody need learn it the hard way
        twice.
      </p>
      <div className="report__external">
        <span>To view the changes from the original FFT WotL to the PvP Patch:</span>{" "}
        <button type="button" className="linkbtn" onClick={() => openExternal(patchChangelogPage)}>
          PvP Patch changelog ↗
        </button>
      </div>
      <div className="knowledge__controls">
        <input
          type="search"
          className="field"
          placeholder="Search the Papers"
          aria-label="Search the Papers"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <label title="Only entries where Quorvale play differs from the base game">
          <input
            type="checkbox"
            checked={differencesOnly}
            onChange={(event) => setDifferencesOnly(event.target.checked)}
          />{" "}
          Quorvale differences only ({differencesTotal})
        </label>
      </div>
      {groups.length === 0 ? (
        <p className="emptynote">{noMatchText(search)}</p>
      ) : (
        groups.map((group) => (
          <section key={group.category} className="knowledge__group">
            <h3 className="subhead">{group.category}</h3>
            {group.entries.map((entry) => (
              <Entry
                key={entry.id}
                entry={entry}
                open={isEntryOpen(entry.id, search, opened)}
                onToggle={() => setOpened((set) => toggleOpened(set, entry.id))}
              />
            ))}
          </section>
        ))
      )}
      <p className="report__signoff">— Varevar Vizur</p>
      <div className="actions">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
    </section>
  );
}
