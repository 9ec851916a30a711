// The match formats: one table that the lobby's selector and rules panel, the match flow's
// wording and the knowledge base all read, so a rule changed here changes everywhere.
import { website } from "../config";

export interface Mission {
  name: string;
  /** How many battles the mission runs over, when more than one. */
  parts?: number;
}

export interface FormatMaps {
  small: string[];
  medium: string[];
}

export interface GameFormat {
  /** Sent in "setFormat" and read in roster entries. */
  id: string;
  label: string;
  /** Which save slot the format is played from. */
  slot: string;
  summary: string;
  /** Played as a melee battle; the cooperative format is not. */
  melee: boolean;
  rules: string[];
  maps: FormatMaps | null;
  /** In unlock order. */
  missions: Mission[] | null;
  /** The full ruleset on the community's site. */
  link: string | null;
}

export interface MeleeSetting {
  name: string;
  value: string;
}

const withSaveData =
  "Must be played alongside the Quorvale save data, for stats and item balancing.";
const guildMonsters =
  "Monsters are allowed if recruited at Lv. 99 via the Warriors Guild. Dismissing units to make room is allowed.";
const permanentStats =
  "De-levelling, re-levelling or otherwise augmenting permanent stats is not allowed — beyond what slotted abilities or gear change.";
const itemQuantities =
  "Do not alter the quantity of items in the save data. No buying extra consumables such as Phoenix Down, and no buying equipment beyond the quantity already there.";

const sharedSmallMaps = [
  "Orbonne Monastery",
  "Riovannes Castle Roof",
  "Mullonde Cathedral Sanctuary",
];

export const gameFormats: readonly GameFormat[] = [
  {
    id: "standard",
    label: "Standard",
    slot: "Slot 3 save",
    summary: "5v5.",
    melee: true,
    rules: [
      withSaveData,
      "Each player may bring only 1 unique character in their party, if they choose to.",
      guildMonsters,
      permanentStats,
      itemQuantities,
    ],
    maps: {
      small: sharedSmallMaps,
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
      withSaveData,
      "Each player may only bring 4 unique characters in their party.",
      "Generic monsters recruited via the Warriors Guild are not allowed in this format.",
      permanentStats,
      itemQuantities,
    ],
    maps: {
      small: [...sharedSmallMaps, "Limberry Castle Undercroft", "Monastery Vaults - Level 1"],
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
      withSaveData,
      guildMonsters,
      permanentStats,
      itemQuantities,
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

/** The six game settings both melee formats are played with. */
export const meleeSettings: readonly MeleeSetting[] = [
  { name: "Map Selection", value: "Manual" },
  { name: "Time Limit", value: "13 min" },
  { name: "Action Limit", value: "40" },
  { name: "Clash", value: "Off" },
  { name: "Trap Placement", value: "None" },
  { name: "Auto-Battle", value: "Disallow" },
];

/** The format with exactly this id, or null. */
export function findFormat(id: string): GameFormat | null {
  return gameFormats.find((format) => format.id === id) ?? null;
}
