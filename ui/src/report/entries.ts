// The report's entries (the knowledge entries of "The Vizur Papers"), built once from the format
// table, the written entries and the status effects, and the filter that the screen applies on
// every change of the search text or the differences switch.
import { gameFormats, meleeSettings, type GameFormat, type MeleeSetting } from "../app/formats";
import { statusEffects, type StatusEffect, type StatusKind } from "./statusEffects";
import {
  list,
  p,
  reportCategories,
  type Block,
  type ReportCategory,
  type ReportEntry,
} from "./model";
import {
  meleeSettingsText,
  rendezvousMatchingEntry,
  rendezvousMissionsText,
  writtenEntries,
} from "./writtenEntries";

const mapVote =
  "Each match's map is put to a vote: the server offers three maps and both players pick one. When they want different maps, a second vote is held between the two wanted; if that does not settle it, the server decides.";

export function formatEntry(format: GameFormat): ReportEntry {
  const body: Block[] = [
    p([format.summary, format.slot].filter((part) => part).join(" Played from the ")),
    list(...format.rules),
  ];
  if (format.maps)
    body.push(
      p(mapVote),
      list(`Small — ${format.maps.small.join(", ")}`, `Medium — ${format.maps.medium.join(", ")}`),
    );
  const entry: ReportEntry = {
    id: `format-${format.id}`,
    category: "Formats and rules",
    title: `${format.label} — ruleset`,
    body,
  };
  if (format.link) entry.links = [{ label: `Full ${format.label} ruleset`, url: format.link }];
  return entry;
}

export function meleeSettingsEntry(settings: readonly MeleeSetting[]): ReportEntry {
  return {
    id: "melee-settings",
    category: "Formats and rules",
    title: "Melee mode game settings",
    body: [
      p(meleeSettingsText.before),
      list(...settings.map(([name, value]) => `${name} — ${value}`)),
      ...meleeSettingsText.after.map(p),
    ],
  };
}

export function rendezvousMissionsEntry(format: GameFormat): ReportEntry | null {
  if (!format.missions || format.missions.length === 0) return null;
  const items = format.missions.map(
    ({ name, parts }, i) => `${i + 1}. ${name}${parts ? ` — ${parts} parts` : ""}`,
  );
  return {
    id: "rendezvous-missions",
    category: "Formats and rules",
    title: "Rendezvous missions",
    body: [p(rendezvousMissionsText.before), list(...items), p(rendezvousMissionsText.after)],
  };
}

const kindLabels: Record<StatusKind, string> = {
  positive: "Positive status",
  neutral: "Neutral status",
  negative: "Negative status",
};

export const statusEntryId = (name: string) =>
  `status-${name.toLowerCase().replace(/[^a-z0-9]+/g, "-")}`;

export function statusEntry(effect: StatusEffect): ReportEntry {
  const body: Block[] = [
    p(`${kindLabels[effect.kind]} · ${effect.duration}`),
    list(...effect.effects),
  ];
  if (effect.removeWith !== null) body.push(p(`Remove with: ${effect.removeWith}.`));
  return { id: statusEntryId(effect.name), category: "Status effects", title: effect.name, body };
}

/** Every entry in its stored order: formats, melee settings, Rendezvous, written, statuses. */
export function buildReportEntries(
  formats: readonly GameFormat[],
  settings: readonly MeleeSetting[],
  written: readonly ReportEntry[],
  effects: readonly StatusEffect[],
): ReportEntry[] {
  const entries = formats.filter((f) => f.rules.length > 0).map(formatEntry);
  entries.push(meleeSettingsEntry(settings));
  const rendezvous = formats.find((f) => f.id === "rendezvous");
  const missions = rendezvous ? rendezvousMissionsEntry(rendezvous) : null;
  if (missions) entries.push(missions);
  entries.push(rendezvousMatchingEntry, ...written, ...effects.map(statusEntry));
  return entries;
}

export const reportEntries: readonly ReportEntry[] = buildReportEntries(
  gameFormats,
  meleeSettings,
  writtenEntries,
  statusEffects,
);

const blocksText = (blocks: readonly Block[]) =>
  blocks.map((b) => ("p" in b ? b.p : b.list.join(" "))).join(" ");

/** What a search looks in: title, category, body and `pvp` text, in lower case; not links. */
export const entrySearchText = (entry: ReportEntry) =>
  [entry.title, entry.category, blocksText(entry.body), blocksText(entry.pvp ?? [])]
    .join(" ")
    .toLowerCase();

/** The search text as the filter compares it; empty means not searching. */
export const searchQuery = (search: string) => search.trim().toLowerCase();

export interface ReportGroup {
  category: ReportCategory;
  entries: ReportEntry[];
}

/** The entries left by the search and the switch, grouped by category; no empty groups. */
export function filterReport(
  entries: readonly ReportEntry[],
  search: string,
  differencesOnly: boolean,
): ReportGroup[] {
  const query = searchQuery(search);
  const kept = entries.filter(
    (e) =>
      (!differencesOnly || e.pvp !== undefined) &&
      (query === "" || entrySearchText(e).includes(query)),
  );
  return reportCategories
    .map((category) => ({ category, entries: kept.filter((e) => e.category === category) }))
    .filter((group) => group.entries.length > 0);
}

/** How many entries the differences switch keeps. */
export const differencesCount = (entries: readonly ReportEntry[]) =>
  entries.filter((e) => e.pvp !== undefined).length;

/** The line shown when no group is left. */
export function noMatchText(search: string): string {
  const trimmed = search.trim();
  return `Nothing here matches${trimmed ? ` “${trimmed}”` : " that filter"}.`;
}

/** While searching every kept entry is open; otherwise those the player opened. */
export const isEntryOpen = (id: string, search: string, opened: ReadonlySet<string>) =>
  searchQuery(search) !== "" || opened.has(id);

/** The opened set after a click on an entry's button. */
export function toggleOpened(opened: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(opened);
  if (!next.delete(id)) next.add(id);
  return next;
}
