// The report's hand-written entries: what the community has worked out about the game's
// mechanics, with a `pvp` part where play in Quorvale differs from the base game.
import { referencePages } from "../config";
import { list, p, type ReportEntry } from "./model";

export const writtenEntries: readonly ReportEntry[] = [
  {
    id: "speed-ct",
    category: "Turn order and speed",
    title: "Speed, Charge Time, and why to Wait",
    body: [
      p(
        "Every clock tick, each unit adds its Speed to its Charge Time (CT). A unit whose CT reaches 100 takes a turn.",
      ),
      p("What the turn costs depends on what the unit did with it:"),
      list(
        "Moved and acted: 100 CT.",
        "Only moved, or only acted: 80 CT.",
        "Neither (Wait at once): 60 CT.",
      ),
      p(
        "Whatever is left carries over, up to 60. So a unit that has nothing useful to do should Wait: it comes back up to 40 ticks' worth of Speed sooner.",
      ),
    ],
  },
  {
    id: "speed-ties",
    category: "Turn order and speed",
    title: "Breaking Speed ties",
    body: [
      p("When two units reach 100 CT on the same clock tick, the one with more CT goes first."),
      p(
        "When their CT is also equal, the unit earlier in the battle's unit list goes first. The list follows deployment order, so the order you place your units in is the order they win ties in.",
      ),
    ],
  },
  {
    id: "host-guest",
    category: "Turn order and speed",
    title: "Host and guest are not the same",
    body: [
      p(
        "In a melee the host's party is loaded first, so the host's units sit ahead of the guest's in the unit list and win every exact tie in turn order.",
      ),
      p(
        "The two sides also deploy on different ends of the map, and on some maps one end starts higher. The lobby decides who hosts; the map vote is where you get a say in the ground.",
      ),
    ],
  },
  {
    id: "haste-charging",
    category: "Charge time and Jump",
    title: "Haste works against your casters",
    body: [
      p(
        "A charged spell counts its charge in clock ticks, not in the caster's turns. Haste on the caster does not make the spell land any sooner.",
      ),
      p(
        "Haste on the target is what matters: a hasted enemy gets more turns inside your charge window, and a spell aimed at a panel hits whoever stands there when it lands — often nobody.",
      ),
      list(
        "Save long charges for slowed, stopped, sleeping or immobilized targets.",
        "Aim at units that have just acted; their next turn is furthest away.",
        "Haste your own front line, not the caster waiting on a charge.",
      ),
    ],
  },
  {
    id: "jump-mechanics",
    category: "Charge time and Jump",
    title: "How Jump works",
    body: [
      p(
        "Jump lifts the unit off the map; it lands on the chosen panel after a charge that depends on its own Speed, so a faster Dragoon lands sooner.",
      ),
      p(
        "While in the air the unit cannot be targeted or hit. If the target walks off the panel before the landing, the Jump hits whoever is there instead, or nothing.",
      ),
      p(
        "How far the Jump reaches comes from the Horizontal and Vertical Jump abilities the unit has learned.",
      ),
    ],
  },
  {
    id: "jump-damage",
    category: "Charge time and Jump",
    title: "Jump damage",
    body: [
      p(
        "Jump deals the unit's PA times its weapon's power, with a bonus of half again when the weapon is a polearm.",
      ),
      p(
        "Jump cannot be evaded and ignores the target's facing, which makes it a reliable finisher on units with high evasion.",
      ),
    ],
    pvp: [
      p(
        "In Quorvale PvP the polearm bonus is kept but Jump's charge is longer, so it can be answered: a unit that sees a Dragoon leave the map has time to step off the panel.",
      ),
      p("The exact figures are in the PvP Patch changelog."),
    ],
  },
  {
    id: "weapon-procs",
    category: "Damage and accuracy",
    title: "Weapons that cast spells",
    body: [
      p(
        "Some weapons have a chance to cast a spell when they hit: elemental rods, the elemental guns and a few swords among them. The spell comes on top of the hit, needs no charge and costs no MP.",
      ),
      p("The spell uses the wielder's MA and both units' Faith, as if it had been cast normally."),
    ],
    pvp: [
      p(
        "In Quorvale PvP weapons do not cast spells on hit: the patch takes the chance out, so a hit deals only its own damage. Elemental weapons keep their element.",
      ),
    ],
  },
  {
    id: "critical-hits",
    category: "Damage and accuracy",
    title: "Critical hits",
    body: [
      p(
        "A physical attack has a small chance to land a critical hit, which adds a random amount up to roughly its base damage and can knock the target back.",
      ),
      p(
        "Critical hits cannot be planned for, which is why they decide more casual games than they should.",
      ),
    ],
    pvp: [
      p(
        "In Quorvale PvP critical hits are off: attacks deal their listed damage and knockback never comes from a lucky roll.",
      ),
    ],
  },
  {
    id: "knockback",
    category: "Damage and accuracy",
    title: "Knockback is not a coin flip",
    body: [
      p(
        "A unit is knocked back one panel away from the attacker. Whether it can happen is decided by the ground: the panel behind must be free and not much higher than the one the unit stands on.",
      ),
      p(
        "So stand with your back to a wall, a taller panel or an ally, and knockback cannot happen. Stand at a cliff edge, and a knocked-back unit falls and takes damage for the drop.",
      ),
    ],
  },
  {
    id: "pa-ma-worth",
    category: "Damage and accuracy",
    title: "What a point of PA or MA is worth",
    body: [
      p(
        "Most weapon attacks deal PA times the weapon's power, so one point of PA is worth one more weapon power per hit: 3 more damage with a power 3 weapon, 12 more with a power 12 one.",
      ),
      p(
        "Magick deals MA times the spell's power, scaled by the caster's and the target's Faith. A point of MA on a Faith 70 caster against a Faith 70 target is worth about half the spell's power.",
      ),
      p(
        "The higher the multiplier, the more each point is worth: raise PA on units with strong weapons and MA on units with strong spells.",
      ),
    ],
  },
  {
    id: "undead-holy",
    category: "Status effects",
    title: "Undead units and holy-absorbing gear",
    body: [
      p(
        "Undead units are hurt by healing: Cure, Potions and Regen damage them, and Phoenix Down or Raise knocks them out.",
      ),
      p(
        "Gear that absorbs Holy turns Holy damage into healing — which is not what an undead wearer needs. Check what a piece absorbs before handing it to a unit that may become undead.",
      ),
    ],
  },
  {
    id: "sleep-golem",
    category: "Status effects",
    title: "Sleep does not break through a Golem shield",
    body: [
      p(
        "A physical hit wakes a sleeping unit. A hit that Golem's shield takes never reaches the unit, so it stays asleep.",
      ),
      p("To wake an ally behind a Golem, use something that gets through the shield, or a remedy."),
    ],
  },
  {
    id: "zero-damage-status",
    category: "Status effects",
    title: "Zero damage still clears Charm, Confuse and Sleep",
    body: [
      p(
        "It is the hit that clears Charm, Confuse and Sleep, not the damage. An attack that lands for 0 still snaps the unit out of it.",
      ),
      p("A weak attack from an ally is often the cheapest cure there is."),
    ],
  },
  {
    id: "ko-status",
    category: "Status effects",
    title: "You cannot purge statuses from a KO'd unit",
    body: [
      p(
        "Abilities and items that remove statuses cannot target a KO'd unit. Revive it first, then cleanse it.",
      ),
      p(
        "Statuses the unit had when it fell can still be on it when it gets up, so plan for a second action.",
      ),
    ],
  },
  {
    id: "invisible-throw",
    category: "Status effects",
    title: "Invisible and Throw",
    body: [
      p(
        "An invisible unit's physical attacks cannot be evaded, and Throw counts as one. A hidden Ninja's first Throw is a certain hit.",
      ),
      p("Acting ends Invisible, so the unit is visible again after that first Throw."),
    ],
  },
  {
    id: "reaction-chains",
    category: "Abilities and reactions",
    title: "Reactions do not trigger off other reactions",
    body: [
      p(
        "A reaction answers an action, never another reaction. A Counter that hits a unit with Counter is not countered back.",
      ),
      p(
        "That also means a reaction cannot set off a second reaction of your own: one action, at most one answer from each unit it touches.",
      ),
    ],
  },
  {
    id: "fell-swords-faith",
    category: "Abilities and reactions",
    title: "Faith and Atheist do not affect Fell Swords",
    body: [
      p(
        "The Dark Knight's Fell Sword abilities do not use Faith. Faith and Atheist on either unit change nothing about their damage.",
      ),
    ],
  },
  {
    id: "nether-mantra",
    category: "Abilities and reactions",
    title: "Marach's Nether Mantra does use Faith",
    body: [
      p(
        "Nether Mantra reads Faith turned round: it uses 100 minus Faith for the caster and the target, so it hits hardest from a low-Faith caster against a low-Faith target.",
      ),
    ],
    pvp: [
      p(
        "In Quorvale PvP Nether Mantra keeps the inverted Faith but its charge times are longer, so low-Faith teams cannot rely on it for burst.",
      ),
    ],
  },
  {
    id: "nether-mantra-gear-faith",
    category: "Abilities and reactions",
    title: "Why Equip: Faith plus inflicted Atheist deals 0",
    body: [
      p(
        "Gear that grants Faith keeps Faith on the unit. When Atheist is inflicted as well, the unit carries both, and each formula takes the worst of them for the caster: Faith counts as 100 for Nether Mantra's inverted term and as 0 for everything else.",
      ),
      p(
        "With 100 minus 100 in the formula, Nether Mantra deals 0 — and so does ordinary magick. A caster in that state is better spent moving or using items.",
      ),
    ],
  },
  {
    id: "balthier-barrage",
    category: "Abilities and reactions",
    title: "Balthier's Barrage with Dual Wield",
    body: [
      p(
        "Barrage fires four shots with the weapon in the main hand. Dual Wield does not add a second set from the other hand.",
      ),
      p("Put Balthier's best weapon in the main hand and give the support slot to something else."),
    ],
  },
  {
    id: "unthrowable",
    category: "Abilities and reactions",
    title: "Weapons that cannot be thrown",
    body: [
      p(
        "Throw only offers the weapon kinds its list names. Anything else stays in the inventory whatever its power:",
      ),
      list(
        "Rods and staves.",
        "Bows, crossbows and guns.",
        "Instruments, cloths and bags.",
        "Fists and anything equipped as a shield.",
      ),
    ],
  },
  {
    id: "limits",
    category: "Abilities and reactions",
    title: "Cloud and Aerith's Limit skillset",
    body: [
      p(
        "Limit abilities need the Materia Blade equipped. Without it the command can still be chosen, but the ability fails.",
      ),
      p(
        "Limits charge like spells, so everything about charge time and hasted targets applies to them too.",
      ),
    ],
  },
  {
    id: "chocobo-mounting",
    category: "Chocobos",
    title: "Mounting a chocobo",
    body: [
      p(
        "A unit with Mount moves onto an ally chocobo's panel to ride it. The pair then moves with the chocobo's Move and Jump, on the rider's turn.",
      ),
      p(
        "The rider acts as usual; the chocobo keeps its own turns and can still use its own abilities.",
      ),
    ],
  },
  {
    id: "chocobo-cleanse",
    category: "Chocobos",
    title: "Mounting cleanses these statuses from the chocobo",
    body: [
      p("When a unit mounts a chocobo, these statuses leave the chocobo:"),
      list("Confuse, Charm and Berserk.", "Sleep.", "Poison and Blind."),
      p("Mounting costs no action, so it is a free cure for a chocobo in trouble."),
    ],
  },
  {
    id: "rider-immunities",
    category: "Chocobos",
    title: "The rider is status-immune while mounted",
    body: [
      p(
        "While mounted, the rider cannot be given new statuses by enemy abilities. Statuses it already had stay.",
      ),
      p("Knock the rider off, or KO the chocobo, before trying to disable it."),
    ],
  },
  {
    id: "mechanics-guides",
    category: "Further reading",
    title: "Where to look up FFT mechanics",
    body: [
      p(
        "These pages go deeper than the Papers do: formulas, hidden values and what changed between releases of the game.",
      ),
    ],
    links: [
      { label: "Battle mechanics guide", url: referencePages.battleMechanics },
      { label: "Jobs and abilities guide", url: referencePages.jobsAndAbilities },
      { label: "Errata of The War of the Lions", url: referencePages.errata },
    ],
  },
];

/** The body of the melee settings entry: a paragraph, the settings, then these two paragraphs. */
export const meleeSettingsText = {
  before:
    "Both melee formats are played with the same six settings, chosen by the host in the game's multiplayer menu before the battle:",
  after: [
    "The host sets them once the map vote is settled; the guest can check them on the confirmation screen before accepting.",
    "A match played with other settings does not count. The changes the patch makes to the game itself are in the PvP Patch changelog linked at the top of the Papers.",
  ],
};

/** The text around the list of Rendezvous missions. */
export const rendezvousMissionsText = {
  before:
    "Rendezvous is played cooperatively through the game's own missions. They unlock in this order:",
  after:
    "Missions in several parts are played one part per session; the host picks up from the part the pair reached.",
};

export const rendezvousMatchingEntry: ReportEntry = {
  id: "rendezvous-matching",
  category: "Formats and rules",
  title: "How Rendezvous works in the lobby",
  body: [
    p(
      "Choose Rendezvous in the lobby's format selector and challenge a player who has chosen it too. There is no map vote: the host picks the mission in the game.",
    ),
    p(
      "Both players load the Slot 2 save. The lobby tells you who hosts; the host opens the Rendezvous menu and the guest joins.",
    ),
  ],
};
