import { describe, expect, it } from "vitest";
import { gameFormats, meleeSettings, type GameFormat } from "../../../src/app/formats";
import { website } from "../../../src/config";
import {
  buildReportEntries,
  filterReport,
  formatEntry,
  isEntryOpen,
  reportEntries,
  noMatchText,
  statusEntry,
  statusEntryId,
  toggleOpened,
} from "../../../src/report/entries";
import { reportCategories, type ReportEntry } from "../../../src/report/model";
import { statusEffects } from "../../../src/report/statusEffects";
import { writtenEntries } from "../../../src/report/writtenEntries";

const writtenIds = [
  "speed-ct",
  "speed-ties",
  "host-guest",
  "haste-charging",
  "jump-mechanics",
  "jump-damage",
  "weapon-procs",
  "critical-hits",
  "knockback",
  "pa-ma-worth",
  "undead-holy",
  "sleep-golem",
  "zero-damage-status",
  "ko-status",
  "invisible-throw",
  "reaction-chains",
  "fell-swords-faith",
  "nether-mantra",
  "nether-mantra-gear-faith",
  "balthier-barrage",
  "unthrowable",
  "limits",
  "chocobo-mounting",
  "chocobo-cleanse",
  "rider-immunities",
  "mechanics-guides",
];
const differing = ["jump-damage", "weapon-procs", "critical-hits", "nether-mantra"];
const titles = (groups: { entries: ReportEntry[] }[]) =>
  groups.flatMap((g) => g.entries.map((e) => e.id));

describe("the report entries", () => {
  it("hold 62 entries with unique ids, in the stored order", () => {
    const ids = reportEntries.map((e) => e.id);
    expect(ids).toHaveLength(62);
    expect(new Set(ids).size).toBe(62);
    expect(ids.slice(0, 6)).toEqual([
      "format-standard",
      "format-allStars",
      "format-rendezvous",
      "melee-settings",
      "rendezvous-missions",
      "rendezvous-matching",
    ]);
    expect(ids.slice(6, 32)).toEqual(writtenIds);
    expect(ids.slice(32)).toEqual(statusEffects.map((s) => statusEntryId(s.name)));
    for (const e of reportEntries) expect(reportCategories).toContain(e.category);
  });

  it("mark exactly four entries as differing, and give links only to the formats and the guides", () => {
    expect(reportEntries.filter((e) => e.pvp).map((e) => e.id)).toEqual(differing);
    const linked = reportEntries.filter((e) => e.links).map((e) => [e.id, e.links!.length]);
    expect(linked).toEqual([
      ["format-standard", 1],
      ["format-allStars", 1],
      ["format-rendezvous", 1],
      ["mechanics-guides", 3],
    ]);
    for (const w of writtenEntries.filter((e) => e.category !== "Further reading"))
      expect(w.links, w.id).toBeUndefined();
  });

  it("hold the 30 status effects in their kinds' order, Veil alone without a removal", () => {
    expect(statusEffects.map((s) => s.name)).toEqual([
      "Protect",
      "Shell",
      "Haste",
      "Reraise",
      "Regen",
      "Invisible",
      "Float",
      "Faith",
      "Atheist",
      "Reflect",
      "Veil",
      "Sleep",
      "Poison",
      "Blind",
      "Oil",
      "Confuse",
      "KO",
      "Stone",
      "Silence",
      "Slow",
      "Stop",
      "Immobilize",
      "Disable",
      "Curse",
      "Doom",
      "Charm",
      "Berserk",
      "Toad",
      "Chicken",
      "Vampire",
    ]);
    expect(statusEffects.map((s) => s.kind).join(" ")).toMatch(
      /^(positive ){6}(neutral ){5}(negative ?){19}$/,
    );
    expect(statusEffects.filter((s) => s.removeWith === null).map((s) => s.name)).toEqual(["Veil"]);
  });

  it("build a format's entry from its summary, slot, rules, maps and ruleset page", () => {
    const standard = reportEntries[0];
    expect(standard.title).toBe("Standard — ruleset");
    expect(standard.category).toBe("Formats and rules");
    expect(standard.body[0]).toEqual({ p: "5v5. Played from the Slot 3 save" });
    expect(standard.body[1]).toEqual({ list: gameFormats[0].rules });
    expect(standard.body[3]).toEqual({
      list: [
        "Small — Orbonne Monastery, Riovannes Castle Roof, Mullonde Cathedral Sanctuary",
        `Medium — ${gameFormats[0].maps!.medium.join(", ")}`,
      ],
    });
    expect(standard.links).toEqual([
      { label: "Full Standard ruleset", url: `${website}/standard-ruleset/` },
    ]);
    // The cooperative format has no maps: no vote paragraph, no map list.
    expect(reportEntries[2].body).toHaveLength(2);
  });

  it("leave out what a format lacks: slot, maps, link, and the whole entry without rules", () => {
    // Ids outside the real three: the entries must not depend on which format it is.
    const bare: GameFormat = {
      id: "x" as GameFormat["id"],
      label: "Bare",
      slot: "",
      summary: "Just a summary.",
      melee: true,
      rules: ["One rule."],
      maps: null,
      missions: null,
      link: null,
    };
    expect(formatEntry(bare)).toEqual({
      id: "format-x",
      category: "Formats and rules",
      title: "Bare — ruleset",
      body: [{ p: "Just a summary." }, { list: ["One rule."] }],
    });
    const noRules = { ...bare, id: "y" as GameFormat["id"], rules: [] };
    const noMissions = { ...gameFormats[2], missions: [] };
    const ids = buildReportEntries([bare, noRules, noMissions], meleeSettings, [], []).map(
      (e) => e.id,
    );
    expect(ids).toEqual(["format-x", "format-rendezvous", "melee-settings", "rendezvous-matching"]);
  });

  it("list the melee settings and the missions with their part counts", () => {
    const settings = reportEntries.find((e) => e.id === "melee-settings")!;
    expect(settings.body[1]).toEqual({
      list: [
        "Map Selection — Manual",
        "Time Limit — 13 min",
        "Action Limit — 40",
        "Clash — Off",
        "Trap Placement — None",
        "Auto-Battle — Disallow",
      ],
    });
    expect(settings.body).toHaveLength(4);
    const missions = reportEntries.find((e) => e.id === "rendezvous-missions")!;
    const items = (missions.body[1] as { list: string[] }).list;
    expect(items).toHaveLength(15);
    expect(items[0]).toBe("1. Chocobo Defense");
    expect(items.filter((i) => i.includes(" parts"))).toEqual([
      "10. The Knight's Templar — 4 parts",
      "14. Brave Story — 10 parts",
    ]);
  });

  it.each([
    ["Protect", "status-protect"],
    ["KO", "status-ko"],
    ["Don't Act", "status-don-t-act"],
    ["Dead  ++ Man 2", "status-dead-man-2"],
  ])("gives status %s the id %s", (name, id) => expect(statusEntryId(name)).toBe(id));

  it("describes a status by kind and duration, its effects, then its removal", () => {
    expect(statusEntry(statusEffects.find((s) => s.name === "Poison")!).body).toEqual([
      { p: "Negative status · 36 clock ticks" },
      { list: ["Loses a tenth of max HP at the end of each of the unit's turns."] },
      { p: "Remove with: Antidote, Esuna or Remedy." },
    ]);
    const veil = statusEntry(statusEffects.find((s) => s.name === "Veil")!);
    expect(veil.body).toHaveLength(2);
    expect(veil.body[0]).toEqual({ p: "Neutral status · The whole battle (granted by equipment)" });
  });
});

describe("filtering", () => {
  it("keeps every entry, grouped in category order, when there is nothing to filter", () => {
    const groups = filterReport(reportEntries, "   ", false);
    expect(groups.map((g) => g.category)).toEqual([...reportCategories]);
    expect(titles(groups)).toHaveLength(62);
    const status = groups.find((g) => g.category === "Status effects")!.entries.map((e) => e.id);
    expect(status.slice(0, 6)).toEqual([
      "undead-holy",
      "sleep-golem",
      "zero-damage-status",
      "ko-status",
      "invisible-throw",
      "status-protect",
    ]);
  });

  it("keeps the four differing entries in their groups with the switch on", () => {
    const groups = filterReport(reportEntries, "", true);
    expect(groups.map((g) => [g.category, g.entries.map((e) => e.id)])).toEqual([
      ["Charge time and Jump", ["jump-damage"]],
      ["Damage and accuracy", ["weapon-procs", "critical-hits"]],
      ["Abilities and reactions", ["nether-mantra"]],
    ]);
  });

  it("finds a word in titles, categories, bodies and pvp parts, trimmed and in any case", () => {
    // "hasted" in a body counts too; groups come in category order, not stored order.
    expect(titles(filterReport(reportEntries, "  HaStE ", false))).toEqual([
      "haste-charging",
      "status-haste",
      "status-slow",
      "limits",
    ]);
    // A word only in a pvp part.
    expect(titles(filterReport(reportEntries, "answered", false))).toEqual(["jump-damage"]);
    // A category name finds the whole category.
    expect(titles(filterReport(reportEntries, "chocobos", false))).toEqual(
      expect.arrayContaining(["chocobo-mounting", "chocobo-cleanse", "rider-immunities"]),
    );
  });

  it("does not search links", () => {
    expect(filterReport(reportEntries, "Errata of The War", false)).toEqual([]);
    expect(filterReport(reportEntries, "tactics-guides.example", false)).toEqual([]);
  });

  it("leaves nothing when the switch and the search exclude each other", () => {
    expect(filterReport(reportEntries, "chocobo", true)).toEqual([]);
  });

  it.each([
    ["", "Nothing here matches that filter."],
    ["   ", "Nothing here matches that filter."],
    ["  Zodiac Stones ", "Nothing here matches “Zodiac Stones”."],
  ])("says why nothing is left for search %j", (search, text) =>
    expect(noMatchText(search)).toBe(text),
  );

  it("opens every entry while searching and keeps the opened set apart from the search", () => {
    let opened: ReadonlySet<string> = new Set();
    opened = toggleOpened(opened, "knockback");
    expect(isEntryOpen("knockback", "", opened)).toBe(true);
    expect(isEntryOpen("speed-ct", "", opened)).toBe(false);
    expect(isEntryOpen("speed-ct", "speed", opened)).toBe(true);
    // A click while searching changes the set, seen once the search is cleared.
    opened = toggleOpened(opened, "knockback");
    expect(isEntryOpen("knockback", "knock", opened)).toBe(true);
    expect(isEntryOpen("knockback", " ", opened)).toBe(false);
  });
});
