// The Academy's five courses, from raising a first team to a first online Melee. Texts may hold
// links written as [label](url); screenshots are named image1 to image18 (see shots.ts).
import { academyRecordings, chatInvite, chatServiceName, gameSettingsPage } from "../config";

export type ContentBlock =
  { p: string } | { h: string } | { list: string[] } | { done: string } | { shot: string };

export interface CoursePage {
  title: string;
  blocks: ContentBlock[];
}

export interface Course {
  number: number;
  title: string;
  /** One sentence for the course card. */
  blurb: string;
  /** The course's Academy Live recording. */
  video: string;
  pages: CoursePage[];
}

const p = (text: string): ContentBlock => ({ p: text });
const h = (text: string): ContentBlock => ({ h: text });
const list = (...items: string[]): ContentBlock => ({ list: items });
const done = (text: string): ContentBlock => ({ done: text });
const shot = (name: string): ContentBlock => ({ shot: name });
const page = (title: string, ...blocks: ContentBlock[]): CoursePage => ({ title, blocks });

export const courses: readonly Course[] = [
  {
    number: 1,
    title: "Team Preparation",
    blurb: "Pick a leader, fill the ranks and gear them so your first battle is not your last.",
    video: academyRecordings[0],
    pages: [
      page(
        "Welcome",
        p(
          "Every Quorvale match starts long before the battle: in the formation screen, where you choose who fights and what they carry.",
        ),
        p(
          "This course walks through building a legal team from the Quorvale save data, one decision at a time.",
        ),
        shot("image6"),
        p(
          "Keep the game open beside the launcher and follow along. Nothing here is permanent until you save.",
        ),
      ),
      page(
        "Choose your Unique / Leader",
        p(
          "Standard lets each player bring one unique character. Uniques have skillsets no generic job can learn, so they tend to shape the rest of the team.",
        ),
        shot("image4"),
        p(
          "Pick the unique first and build around what it does well. If you would rather not bring one, that is allowed too.",
        ),
        list(
          "A unique that hits hard wants allies who keep it standing.",
          "A unique that supports wants allies who finish what it starts.",
          "All-Stars is different: there you bring four uniques and no generics.",
        ),
      ),
      page(
        "Choose your Generics and their Jobs",
        p(
          "The rest of the party are generics. Their job decides their stats and their main skillset; their secondary skillset can come from any job they have learned.",
        ),
        shot("image15"),
        p(
          "Aim for a spread: something that deals damage up close, something that reaches from afar, and something that heals or cleans up statuses.",
        ),
        p(
          "Do not re-level or otherwise change their permanent stats: the ruleset forbids it, and the save data is balanced around them as they are.",
        ),
      ),
      page(
        "Protect and Shell are Essential - Equip it First",
        p(
          "Protect cuts physical damage and Shell cuts magickal damage. A team without them loses trades it should win, so sort them out before anything else.",
        ),
        shot("image17"),
        p(
          "The simplest source is equipment that grants them for the whole battle. Check each piece's effects in the equipment screen and hand those pieces out first.",
        ),
        list(
          "Give the pieces to the units the other side will want to hit first.",
          "Fill the remaining slots with gear for the unit's job afterwards.",
          "Course 4 shows how to get them from abilities instead.",
        ),
      ),
      page(
        "Slotting Abilities",
        p(
          "Each unit has four ability slots besides its job's own skillset. What you put there often matters more than the job itself.",
        ),
        shot("image18"),
        list(
          "Secondary: a second skillset, such as Items or White Magicks.",
          "Reaction: what the unit does when it is hit.",
          "Support: a passive bonus, such as Dual Wield or an equipment ability.",
          "Movement: how it gets around, such as Move +1 or Teleport.",
        ),
        p("Pick abilities that cover the team's gaps, not just the strongest ones on their own."),
      ),
      page(
        "Save Roster Changes",
        p(
          "Changes to your roster live only in the game's memory until you save. Save to the slot your format is played from: Slot 3 for Standard.",
        ),
        p(
          "Saving to the wrong slot leaves your match slot with the old team, and a team changed mid-match does not count.",
        ),
        p(
          "When you are done, open the formation once more and check every unit. It is quicker than losing a match to a forgotten accessory.",
        ),
        done("Course 1 complete: your first team is ready."),
      ),
    ],
  },
  {
    number: 2,
    title: "Roles",
    blurb: "Seven jobs every team needs done, and how to tell which of your units does which.",
    video: academyRecordings[1],
    pages: [
      page(
        "Welcome",
        p(
          "A team is more than five strong units. Each unit does a job on the battlefield, and a team that leaves a job undone has a hole the other side will find.",
        ),
        p(
          "This course names seven roles. Most units fill one or two of them; nobody fills all seven.",
        ),
        p("As you read, think of your own team and ask which unit does each one."),
      ),
      page(
        "💪Bruiser Role",
        p(
          "A bruiser stands at the front, takes hits and hits back. It is the unit the other side has to deal with before reaching anything else.",
        ),
        p("Bruisers want high HP, Protect and a reaction that punishes attackers."),
        list(
          "Hold chokepoints and high ground.",
          "Stay in reach of your medic.",
          "Make the enemy come to you.",
        ),
        p(
          "A bruiser that dies early leaves everyone behind it exposed, so do not send it in alone.",
        ),
      ),
      page(
        "⁉️Disruptor Role",
        p(
          "A disruptor takes turns away from the enemy: Sleep, Stop, Immobilize, Disable, Charm, or simply knocking units out of position.",
        ),
        p(
          "A good disruption is worth more than damage, because a unit that cannot act deals nothing and heals nothing.",
        ),
        p(
          "Disruptors need accuracy more than power, and they should aim at whoever the enemy is building around.",
        ),
      ),
      page(
        "🪓Burst Role",
        p(
          "Burst units deal a lot of damage in one turn. Their job is to remove a unit before it can be healed.",
        ),
        p(
          "Burst is strongest when it is combined: two units hitting the same target on the same round leave no time to react.",
        ),
        p(
          "Burst units are usually fragile, so keep them behind the front line until the moment comes.",
        ),
      ),
      page(
        "🫵Initiator Role",
        p(
          "The initiator decides when the fight starts. It moves in first, on its terms, and forces the enemy to answer.",
        ),
        p(
          "A good initiation lands on a unit the enemy cannot leave alone, so the other side has to spend turns on it while your burst lines up.",
        ),
        p("Fast units with good movement make the best initiators."),
      ),
      page(
        "💊Medic Role",
        p("The medic keeps units alive and clean: it heals, revives and removes statuses."),
        p(
          "Healing the most hurt unit is not always right. Heal the unit that will be attacked next, and revive before you top up.",
        ),
        list(
          "Carry Phoenix Downs or a revive spell.",
          "Keep a way to clear Sleep, Confuse and Charm.",
          "Stay out of the enemy's reach.",
        ),
        p("A medic that is caught out is the quickest way to lose a close game."),
      ),
      page(
        "⏫Support Role",
        p(
          "Support units make the rest of the team better: Haste, Protect, Shell, Faith, raising stats.",
        ),
        p(
          "A buff is worth the most on the unit that will use it soonest. Haste on your burst unit before it strikes beats Haste on anyone else.",
        ),
        p(
          "Support turns are quiet, so they are often left out. A team that has one usually wins the long games.",
        ),
      ),
      page(
        "⚡Zoner Role",
        p(
          "A zoner controls ground: it makes panels dangerous to stand on, with area spells, long reach or traps of threat.",
        ),
        p(
          "Zoners win by making the enemy choose between bad positions: step forward into the spell or wait and lose tempo.",
        ),
        p(
          "Keep zoners where they can see the whole field, and let them act last so they can punish whoever moved in.",
        ),
      ),
      page(
        "Conclusion",
        p(
          "Go back to your team and write down each unit's roles. Where a role is missing, change a job, a skillset or a piece of gear.",
        ),
        p("The next course puts the team on a map, so you can see the roles at work."),
        done("Course 2 complete: you know what each of your units is for."),
      ),
    ],
  },
  {
    number: 3,
    title: "Practice Mode and Battle Basics",
    blurb: "Take your team onto a practice map and learn the screens that decide a battle.",
    video: academyRecordings[2],
    pages: [
      page(
        "Welcome",
        p(
          "Practice maps let you try your team against yourself, without a live opponent or a clock.",
        ),
        p(
          "This course uses them to show the game's battle screens: deployment, the turn list, the combat forecast and how turns are ordered.",
        ),
      ),
      page(
        "How to Play on Practice Mode Maps",
        p(
          "Open the multiplayer menu and choose a melee map as if you were hosting, but without a guest.",
        ),
        shot("image9"),
        p(
          "The battle starts with your team on one side and the opposing team controlled by the game, so you can move both sides' units yourself.",
        ),
        shot("image3"),
        p("Use it to test a formation or an idea before you bring it to a real match."),
      ),
      page(
        "Battle Basics - Deployment",
        p(
          "Before the battle you place your units on the highlighted panels of your side of the map.",
        ),
        shot("image16"),
        p(
          "Where a unit starts decides how soon it reaches the fight, and the order you place them breaks ties in turn order.",
        ),
        list(
          "Front line on the panels closest to the enemy.",
          "Casters and medics behind them, with a clear line of sight.",
          "Fast units on the flanks, ready to go around.",
        ),
      ),
      page(
        "Battle Basics - Checking Turn Order",
        p(
          "Knowing who moves next is the most important information in the game. There are three ways to see it.",
        ),
        h("Turn List via Sub-Menu"),
        p(
          "On your unit's turn, open the sub-menu and choose the turn list. It shows the units in the order their turns come round.",
        ),
        shot("image11"),
        h("Turn List via Abilities Menu"),
        p(
          "While choosing an ability with a charge time, the turn list shows where the ability will resolve among the units' turns.",
        ),
        shot("image5"),
        h("Turn List via Start Button (works on opposing turns)"),
        p("Pressing Start opens the turn list at any time, even while the other side is moving."),
        shot("image1"),
        p(
          "Check it before every decision: whether the enemy moves before your medic often decides what your medic should do.",
        ),
        shot("image2"),
      ),
      page(
        "Battle Basics - Combat Forecast",
        p(
          "Before you confirm an action, the forecast shows its chance to hit and the damage or effect it will have.",
        ),
        shot("image13"),
        p(
          "The forecast already counts the target's facing, evasion and statuses, so it is the number to trust.",
        ),
        list(
          "Attacks from behind are harder to evade.",
          "A low hit chance on a key status can still be worth it.",
          "Check the forecast of spells against allies in the area too.",
        ),
      ),
      page(
        "Battle Basics - How CT Works",
        p(
          "Every unit has a Charge Time that fills by its Speed each clock tick. At 100 the unit takes its turn.",
        ),
        p(
          "Moving and acting costs the most. A unit that only moves, or only acts, keeps more of its CT; a unit that does neither keeps the most.",
        ),
        p("So Waiting without acting is not wasted: it brings the unit's next turn closer."),
        p(
          "Charged abilities count their own time in clock ticks, which is why the turn list shows them among the units.",
        ),
      ),
      page(
        "Conclusion",
        p(
          "Play a practice battle and check the turn list every single turn. It will feel slow at first and natural after a few games.",
        ),
        p("The next course looks at your team again, this time with what you saw in battle."),
        done("Course 3 complete: you can read a battle."),
      ),
    ],
  },
  {
    number: 4,
    title: "Building a Better Team",
    blurb: "Three checks that catch what a first team misses, and two advanced tricks.",
    video: academyRecordings[3],
    pages: [
      page(
        "Welcome",
        p(
          "Your first team works. This course makes it harder to beat, with three checks to run on any team and two techniques for when you are ready.",
        ),
        p("Run the checks in order: a team that cannot survive will not get to use its offence."),
      ),
      page(
        "♥️Survivability Check",
        p(
          "Look at each unit's HP and ask: how many enemy turns does it take to knock this unit out?",
        ),
        p(
          "Units that fall to a single attack will be picked off first. Either give them more HP and defence, or keep them out of reach.",
        ),
        list(
          "Count revive options: the team should have at least two.",
          "Check who can clear Sleep and Charm.",
          "Make sure your medic is not the easiest target.",
        ),
        p("A team with no answer to losing a unit will lose the long games."),
      ),
      page(
        "🛡️Defensive Check",
        p(
          "Look at what the enemy can do to you: physical damage, magick, statuses, ranged attacks.",
        ),
        p(
          "For each, name what your team does about it. Protect and Shell answer damage; reactions and evasion answer attacks; status protection answers disruptors.",
        ),
        list(
          "Protect and Shell on the units most likely to be hit.",
          "Reactions that punish or avoid attacks.",
          "Gear that blocks the statuses you fear most.",
        ),
        p("An answer missing from this list is the plan your opponent will pick."),
      ),
      page(
        "🗡️Offensive Check",
        p("Now look at what your team can do: can it remove a unit in one round when it needs to?"),
        p(
          "Count the damage of your burst units against a protected target, and check your reach: can you hit a unit that hides behind its front line?",
        ),
        list(
          "At least one way to deal with a unit at range.",
          "A way through high evasion.",
          "A plan for a target with Protect and Shell.",
        ),
        p(
          "If the answer is no, trade a defensive piece for an offensive one and run the checks again.",
        ),
      ),
      page(
        "✨Advanced - Ability-Sourcing Protect & Shell",
        p(
          "Equipment that grants Protect and Shell takes slots that could carry something else. Casting them frees those slots.",
        ),
        p(
          "The cost is turns: a unit spends its first turns buffing instead of acting. The trade pays off when the freed gear does more over the battle than the turns would have.",
        ),
        p(
          "Area versions of the spells save turns. Cast them before the armies meet, while nobody is in reach yet.",
        ),
      ),
      page(
        "🪄Advanced - Improving Magick Potency and Effectiveness",
        p(
          "Magick damage grows with MA and with the Faith of both caster and target. Raising MA with gear and support abilities is the straightforward part.",
        ),
        p(
          "Faith is the lever most players forget: raising your caster's Faith makes its spells stronger, but also makes it take more magick damage.",
        ),
        p(
          "Pick targets with high Faith, avoid wasting spells on units with Shell, and use spells whose charge the target cannot escape.",
        ),
      ),
      page(
        "Conclusion",
        p(
          "Run the three checks after every change to your team. They take a few minutes and save many matches.",
        ),
        p("You are ready for a real opponent: the last course takes you into the lobby."),
        done("Course 4 complete: your team has no obvious holes."),
      ),
    ],
  },
  {
    number: 5,
    title: "Trial by Fire",
    blurb: "Find an opponent in the lobby, settle the map and play your first online Melee.",
    video: academyRecordings[4],
    pages: [
      page(
        "Welcome",
        p(
          "This course takes you through your first online match, from the launcher's lobby to the end of the battle.",
        ),
        p(
          "Make sure the launcher shows your setup as complete first: the game patched, PPSSPP found and set up, the save data installed.",
        ),
      ),
      page(
        "Online Play with Lobby",
        p(
          "Open the Lobby from the launcher's menu. You will see who else is online and which format each player has chosen.",
        ),
        shot("image8"),
        p(
          "Choose your format, then challenge a player, or wait to be challenged. When both accept, the lobby pairs you.",
        ),
        shot("image14"),
        p(
          "Keep the launcher open while you play: it tells you when the match is ready and what to do next.",
        ),
      ),
      page(
        "Map Vote and Host or Join",
        p(
          "In a melee both players vote on the map from three choices. When you want different maps there is a second vote, and then the server decides.",
        ),
        shot("image7"),
        p(
          "The lobby then tells each player whether they host or join. The host creates the game in PPSSPP's multiplayer menu, and the guest joins it.",
        ),
        shot("image10"),
        p(
          "If joining fails, check your PPSSPP settings against [the settings page](" +
            gameSettingsPage +
            ") and try again.",
        ),
      ),
      page(
        "Host Configures the Game Settings and Selects the Voted Map",
        p("The host sets the melee settings before choosing the map:"),
        shot("image12"),
        list(
          "Map Selection: Manual",
          "Time Limit: 13 min",
          "Action Limit: 40",
          "Clash: Off",
          "Trap Placement: None",
          "Auto-Battle: Disallow",
        ),
        p("Then the host picks the map the vote settled on, and both players deploy."),
      ),
      page(
        "Tips for Your First (or few) Melees",
        p("Your first matches are for learning. Expect to lose some, and watch what beat you."),
        list(
          "Check the turn list every turn.",
          "Do not spread damage: finish what you start.",
          "Keep your medic out of reach.",
          "Use the whole time limit; nobody is rushing you.",
        ),
        p(
          "After the match, look at the moment it turned and ask what you could have done a turn earlier.",
        ),
        p(
          "And say good game. The community is small, and your next opponent may be the same player.",
        ),
      ),
      page(
        "Conclusion and Graduation",
        p(
          "You have built a team, learned to read a battle and played online. That is the whole road from squire to knight.",
        ),
        p(
          "There is always more to learn: the Vizur Papers on the launcher's menu hold what the community has worked out about the game's mechanics.",
        ),
        p(
          "Come and talk to us on [the Quorvale " +
            chatServiceName +
            "](" +
            chatInvite +
            ") to find opponents, ask questions and share what you learn.",
        ),
        done("Course 5 complete: welcome to the Quorvale, knight."),
      ),
    ],
  },
];
