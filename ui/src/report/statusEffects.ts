// The status effects as the report lists them, by kind: what each does, how long it
// lasts and what takes it away. Durations are in clock ticks, the game's unit of turn order.

export type StatusKind = "positive" | "neutral" | "negative";

export interface StatusEffect {
  name: string;
  kind: StatusKind;
  duration: string;
  effects: string[];
  /** What takes the status away; null when nothing does. */
  removeWith: string | null;
}

const s = (
  name: string,
  kind: StatusKind,
  duration: string,
  effects: string[],
  removeWith: string | null,
): StatusEffect => ({ name, kind, duration, effects, removeWith });

export const statusEffects: readonly StatusEffect[] = [
  s(
    "Protect",
    "positive",
    "32 clock ticks",
    ["Physical damage taken is cut to two thirds."],
    "Harmony",
  ),
  s(
    "Shell",
    "positive",
    "32 clock ticks",
    ["Magickal damage taken is cut to two thirds."],
    "Harmony",
  ),
  s(
    "Haste",
    "positive",
    "32 clock ticks",
    [
      "Speed counts half again as much, so turns come round sooner.",
      "Does not shorten charge times.",
    ],
    "Harmony or Slow",
  ),
  s(
    "Reraise",
    "positive",
    "Until used",
    ["A KO'd unit gets back up with a little HP on its next turn instead of counting down."],
    "Harmony",
  ),
  s(
    "Regen",
    "positive",
    "36 clock ticks",
    ["Restores a tenth of max HP at the end of each of the unit's turns."],
    "Harmony",
  ),
  s(
    "Invisible",
    "positive",
    "Until the unit acts or is hit",
    [
      "Enemies cannot pick the unit as a target.",
      "The unit's own physical attacks cannot be evaded.",
    ],
    "Acting, or any hit that lands",
  ),
  s(
    "Float",
    "neutral",
    "Until removed",
    ["Earth-elemental attacks miss.", "Lets the unit cross water and ignore traps."],
    "Harmony",
  ),
  s(
    "Faith",
    "neutral",
    "32 clock ticks",
    ["Faith counts as 100 for everything it goes into, healing and harm alike."],
    "Harmony or Atheist",
  ),
  s(
    "Atheist",
    "neutral",
    "32 clock ticks",
    ["Faith counts as 0: faith-based magick neither hurts nor heals."],
    "Harmony or Faith",
  ),
  s(
    "Reflect",
    "neutral",
    "32 clock ticks",
    ["Reflectable magick aimed at the unit bounces to a panel beyond it."],
    "Harmony",
  ),
  s(
    "Veil",
    "neutral",
    "The whole battle (granted by equipment)",
    [
      "Raises evasion against magick-borne status effects.",
      "Shows as a pale shimmer over the unit.",
    ],
    null,
  ),
  s(
    "Sleep",
    "negative",
    "60 clock ticks",
    ["The unit cannot act, move or evade."],
    "Esuna, Remedy or a physical hit",
  ),
  s(
    "Poison",
    "negative",
    "36 clock ticks",
    ["Loses a tenth of max HP at the end of each of the unit's turns."],
    "Antidote, Esuna or Remedy",
  ),
  s(
    "Blind",
    "negative",
    "Until cured",
    ["The unit's physical attacks hit far less often."],
    "Eye Drops, Esuna or Remedy",
  ),
  s(
    "Oil",
    "negative",
    "Until cured or burned",
    ["Fire-elemental damage against the unit is doubled."],
    "Esuna, Remedy or a fire hit",
  ),
  s(
    "Confuse",
    "negative",
    "Until cured",
    ["The unit moves and acts at random, friend or foe."],
    "Esuna, Remedy or a physical hit",
  ),
  s(
    "KO",
    "negative",
    "Three of the unit's turns, then it is lost",
    ["The unit is out of the fight; after the count it turns into a crystal or a chest."],
    "Phoenix Down, Raise or Arise",
  ),
  s(
    "Stone",
    "negative",
    "Until cured",
    ["The unit is out of the fight but does not count down."],
    "Gold Needle, Esuna or Remedy",
  ),
  s(
    "Silence",
    "negative",
    "Until cured",
    ["Spells and songs cannot be used."],
    "Echo Herbs, Esuna or Remedy",
  ),
  s(
    "Slow",
    "negative",
    "24 clock ticks",
    ["Speed counts half, so turns come round later."],
    "Haste or Harmony",
  ),
  s(
    "Stop",
    "negative",
    "20 clock ticks",
    ["The unit gains no clock ticks: no turns, no evasion."],
    "Harmony",
  ),
  s("Immobilize", "negative", "24 clock ticks", ["The unit cannot move."], "Esuna or Remedy"),
  s("Disable", "negative", "24 clock ticks", ["The unit cannot act."], "Esuna or Remedy"),
  s(
    "Curse",
    "negative",
    "Until cured",
    ["The unit counts as undead: healing hurts it and revival knocks it out."],
    "Holy Water",
  ),
  s(
    "Doom",
    "negative",
    "Three of the unit's turns",
    ["When the count ends the unit is KO'd."],
    "KO",
  ),
  s(
    "Charm",
    "negative",
    "32 clock ticks",
    ["The unit fights for the other side."],
    "A physical hit",
  ),
  s(
    "Berserk",
    "negative",
    "Until cured",
    ["The unit attacks on its own with a damage bonus and takes no orders."],
    "Remedy",
  ),
  s(
    "Toad",
    "negative",
    "Until cured",
    ["The unit can only attack weakly or cast Toad."],
    "Maiden's Kiss, Esuna or Remedy",
  ),
  s(
    "Chicken",
    "negative",
    "While Bravery is below 10",
    ["The unit runs away on its own and regains a point of Bravery each turn."],
    "Bravery raised to 10 or more",
  ),
  s(
    "Vampire",
    "negative",
    "Until cured",
    ["The unit acts on its own and only uses Blood Suck."],
    "Holy Water",
  ),
];
