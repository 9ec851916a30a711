// The shape of the report's entries: their categories in display order, the blocks their text is
// made of, and the entry itself. The written entries and the built list both stand on this.

export const reportCategories = [
  "Formats and rules",
  "Turn order and speed",
  "Charge time and Jump",
  "Damage and accuracy",
  "Status effects",
  "Abilities and reactions",
  "Chocobos",
  "Further reading",
] as const;

export type ReportCategory = (typeof reportCategories)[number];

/** A paragraph or a bulleted list. */
export type Block = { p: string } | { list: string[] };

export const p = (text: string): Block => ({ p: text });
export const list = (...items: string[]): Block => ({ list: items });

export interface ReportLink {
  label: string;
  url: string;
}

export interface ReportEntry {
  /** Unique; the key of the entry's open state. */
  id: string;
  category: ReportCategory;
  title: string;
  body: Block[];
  /** How play in Quorvale differs from the base game. */
  pvp?: Block[];
  links?: ReportLink[];
}
