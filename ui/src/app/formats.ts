// The three match formats the community plays, in the order the lobby's selector offers them.
// The lobby view, its match wording and the report all read this one table.
import { website } from "../config";

export type FormatId = "standard" | "allStars" | "rendezvous";

export interface Mission {
  name: string;
  /** How many battles the mission is made of, when more than one. */
  parts?: number;
}

export interface GameFormat {
  /** Sent in "setFormat" and read in roster entries. */
  id: FormatId;
  label: string;
  /** Which save slot the format is played from. */
  slot: string;
  summary: string;
  /** Played as a melee battle; false for the cooperative format. */
  melee: boolean;
  rules: readonly string[];
  maps: { small: readonly string[]; medium: readonly string[] } | null;
  /** In unlock order. */
  missions: readonly Mission[] | null;
  /** The full ruleset on the community's web site. */
  link: string | null;
}

const bringsTheSaveData =
  "Must be played alongside the Quorvale save data, for stats and item balancing.";
const guildMonsters =
  "Monsters are allowed if recruited at Lv. 99 via the Warriors Guild. Dismissing units to make room is allowed.";
const noStatTampering =
  "De-levelling, re-levelling or otherwise augmenting permanent stats is not allowed — beyond what slotted abilities or gear change.";
const itemsAsSaved =
  "Do not alter the quantity of items in the save data. No buying extra consumables such as Phoenix Down, and no buying equipment beyond the quantity already there.";

export const gameFormats: readonly GameFormat[] = [
  {
    id: "standard",
    label: "Standard",
    slot: "Slot 3 save",
    summary: "5v5.",
    melee: true,
    rules: [
      bringsTheSaveData,
      "Each player may bring only 1 unique character in their party, if they choose to.",
      guildMonsters,
      noStatTampering,
      itemsAsSaved,
    ],
    maps: {
      small: ["Orbonne Monastery", "Riovannes Castle Roof", "Mullonde Cathedral Sanctuary"],
      medium: [
        "Mandalia Plain",
        "Golgollada Gallows",
        "Zeirchele Falls",
        "Balias Tor",
        "Mullonde Cathedral Nave",
        "Gollund",
        "Sal Ghidos",
        "Limberry Castle Inner Court",
        "The Yuguewood",
        "Araguay Woods",
      ],
    },
    missions: null,
    link: `${website}/standard-ruleset/`,
  },
  {
    id: "allStars",
    label: "4v4 All-Stars",
    slot: "Slot 1 save",
    summary: "4v4, uniques only.",
    melee: true,
    rules: [
      bringsTheSaveData,
      "Each player may only bring 4 unique characters in their party.",
      "Generic monsters recruited via the Warriors Guild are not allowed in this format.",
      noStatTampering,
      itemsAsSaved,
    ],
    maps: {
      small: [
        "Orbonne Monastery",
        "Riovannes Castle Roof",
        "Mullonde Cathedral Sanctuary",
        "Limberry Castle Undercroft",
        "Monastery Vaults - Level 1",
      ],
      medium: [
        "Mandalia Plain",
        "Golgollada Gallows",
        "Zeirchele Falls",
        "Mullonde Cathedral Nave",
        "The Yuguewood",
        "Araguay Woods",
      ],
    },
    missions: null,
    link: `${website}/all-stars-ruleset/`,
  },
  {
    id: "rendezvous",
    label: "Rendezvous",
    slot: "Slot 2 save",
    summary: "Cooperative.",
    melee: false,
    rules: [
      bringsTheSaveData,
      guildMonsters,
      noStatTampering,
      itemsAsSaved,
      "The Rendezvous inventory differs from Standard: 20x Auto-Potion (up from 10), 5x Phoenix Down (up from 3), 5x Ethereal Tonic (up from 3).",
    ],
    maps: null,
    missions: [
      { name: "Chocobo Defense" },
      { name: "Chicken Race" },
      { name: "Treasure Hunt" },
      { name: "Teioh" },
      { name: "Lost Heirloom" },
      { name: "The Fete" },
      { name: "Desert Minefield" },
      { name: "Littering" },
      { name: "Shades of the Past" },
      { name: "The Knight's Templar", parts: 4 },
      { name: "All Star Melee" },
      { name: "The Guarded Temple" },
      { name: "Nightmares" },
      { name: "Brave Story", parts: 10 },
      { name: "An Ill Wind" },
    ],
    link: `${website}/ruleset/rendezvous/`,
  },
];

/** One melee-mode setting: its name and the value the community plays with. */
export type MeleeSetting = readonly [name: string, value: string];

/** The game settings both melee formats share. */
export const meleeSettings: readonly MeleeSetting[] = [
  ["Map Selection", "Manual"],
  ["Time Limit", "13 min"],
  ["Action Limit", "40"],
  ["Clash", "Off"],
  ["Trap Placement", "None"],
  ["Auto-Battle", "Disallow"],
];

/** The format with exactly this id, or null. */
export function findFormat(id: string): GameFormat | null {
  return gameFormats.find((f) => f.id === id) ?? null;
}
