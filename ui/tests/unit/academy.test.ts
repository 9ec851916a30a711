import { describe, expect, it } from "vitest";
import { courses, type ContentBlock, type CoursePage } from "../../src/academy/courses";
import { forwardLabel, readerStart, readerStep, type ReaderState } from "../../src/academy/reader";
import { academyShots, academyShotSizes } from "../../src/academy/shots";
import { speechText, splitLinks, withoutLinks } from "../../src/academy/text";
import { academyRecordings, chatInvite, gameSettingsPage } from "../../src/config";

const kind = (b: ContentBlock) => Object.keys(b)[0];
const allBlocks = courses.flatMap((c) => c.pages.flatMap((p) => p.blocks));

describe("the courses", () => {
  it("hold the five courses with their pages' titles and screenshots in block order", () => {
    const outline = courses.map((c) => [
      c.number,
      c.title,
      c.pages.map((p) => [p.title, p.blocks.flatMap((b) => ("shot" in b ? [b.shot] : []))]),
    ]);
    expect(outline).toEqual([
      [
        1,
        "Team Preparation",
        [
          ["Welcome", ["image6"]],
          ["Choose your Unique / Leader", ["image4"]],
          ["Choose your Generics and their Jobs", ["image15"]],
          ["Protect and Shell are Essential - Equip it First", ["image17"]],
          ["Slotting Abilities", ["image18"]],
          ["Save Roster Changes", []],
        ],
      ],
      [
        2,
        "Roles",
        [
          ["Welcome", []],
          ["💪Bruiser Role", []],
          ["⁉️Disruptor Role", []],
          ["🪓Burst Role", []],
          ["🫵Initiator Role", []],
          ["💊Medic Role", []],
          ["⏫Support Role", []],
          ["⚡Zoner Role", []],
          ["Conclusion", []],
        ],
      ],
      [
        3,
        "Practice Mode and Battle Basics",
        [
          ["Welcome", []],
          ["How to Play on Practice Mode Maps", ["image9", "image3"]],
          ["Battle Basics - Deployment", ["image16"]],
          ["Battle Basics - Checking Turn Order", ["image11", "image5", "image1", "image2"]],
          ["Battle Basics - Combat Forecast", ["image13"]],
          ["Battle Basics - How CT Works", []],
          ["Conclusion", []],
        ],
      ],
      [
        4,
        "Building a Better Team",
        [
          ["Welcome", []],
          ["♥️Survivability Check", []],
          ["🛡️Defensive Check", []],
          ["🗡️Offensive Check", []],
          ["✨Advanced - Ability-Sourcing Protect & Shell", []],
          ["🪄Advanced - Improving Magick Potency and Effectiveness", []],
          ["Conclusion", []],
        ],
      ],
      [
        5,
        "Trial by Fire",
        [
          ["Welcome", []],
          ["Online Play with Lobby", ["image8", "image14"]],
          ["Map Vote and Host or Join", ["image7", "image10"]],
          ["Host Configures the Game Settings and Selects the Voted Map", ["image12"]],
          ["Tips for Your First (or few) Melees", []],
          ["Conclusion and Graduation", []],
        ],
      ],
    ]);
    expect(courses.map((c) => c.video)).toEqual([...academyRecordings]);
  });

  it("hold 96 paragraphs, 12 lists, 3 sub-headings, 5 closing lines and each screenshot once", () => {
    const counts: Record<string, number> = {};
    for (const b of allBlocks) counts[kind(b)] = (counts[kind(b)] ?? 0) + 1;
    expect(counts).toEqual({ p: 96, list: 12, h: 3, done: 5, shot: 18 });
    const shots = allBlocks.flatMap((b) => ("shot" in b ? [b.shot] : [])).sort();
    expect(shots).toEqual(Object.keys(academyShotSizes).sort());
  });

  it("end every course, and only the last page, with a closing line", () => {
    for (const c of courses)
      c.pages.forEach((p, i) => {
        const closing = p.blocks.filter((b) => "done" in b);
        expect(closing, `${c.number}/${p.title}`).toHaveLength(i === c.pages.length - 1 ? 1 : 0);
        if (closing.length) expect(kind(p.blocks.at(-1)!)).toBe("done");
      });
  });

  it("keep sub-headings to the turn-order page and links to two texts", () => {
    const headings = courses.flatMap((c, ci) =>
      c.pages.flatMap((p, pi) =>
        p.blocks.flatMap((b) => ("h" in b ? [[ci + 1, pi + 1, b.h]] : [])),
      ),
    );
    expect(headings).toEqual([
      [3, 4, "Turn List via Sub-Menu"],
      [3, 4, "Turn List via Abilities Menu"],
      [3, 4, "Turn List via Start Button (works on opposing turns)"],
    ]);
    const linked = courses.flatMap((c, ci) =>
      c.pages.flatMap((p, pi) =>
        p.blocks.flatMap((b) => {
          const texts = "p" in b ? [b.p] : "list" in b ? b.list : [];
          return texts.flatMap((t) =>
            splitLinks(t).flatMap((piece) => ("url" in piece ? [[ci + 1, pi + 1, piece.url]] : [])),
          );
        }),
      ),
    );
    expect(linked).toEqual([
      [5, 3, gameSettingsPage],
      [5, 6, chatInvite],
    ]);
  });
});

describe("the screenshots", () => {
  it("map every name to its built file", () => {
    expect(Object.keys(academyShots).sort()).toEqual(Object.keys(academyShotSizes).sort());
    for (const [name, url] of Object.entries(academyShots))
      expect(url).toMatch(new RegExp(`/${name}\\.webp$|/${name}-[^/]+\\.webp$`));
  });

  it("are 900 pixels wide except image14", () => {
    const narrow = Object.entries(academyShotSizes).filter(([, s]) => s.width !== 900);
    expect(narrow).toEqual([["image14", { width: 803, height: 665 }]]);
  });
});

describe("links in texts", () => {
  it.each([
    ["plain text", [{ text: "plain text" }]],
    [
      "see [the page](https://a.example/x) now",
      [{ text: "see " }, { label: "the page", url: "https://a.example/x" }, { text: " now" }],
    ],
    [
      "[a](u1)[b](u2)",
      [
        { label: "a", url: "u1" },
        { label: "b", url: "u2" },
      ],
    ],
    ["empty [](u) label stays text", [{ text: "empty [](u) label stays text" }]],
    ["unclosed [a](https://x", [{ text: "unclosed [a](https://x" }]],
    ["[a [b](u)", [{ label: "a [b", url: "u" }]],
    ["[x]() empty url", [{ label: "x", url: "" }, { text: " empty url" }]],
  ])("splits %j", (text, pieces) => expect(splitLinks(text)).toEqual(pieces));

  it("reads a link as its label", () =>
    expect(withoutLinks("Ask on [the chat](https://c.example) or [here](x).")).toBe(
      "Ask on the chat or here.",
    ));
});

describe("speechText", () => {
  const pageOf = (title: string, ...blocks: ContentBlock[]): CoursePage => ({ title, blocks });

  it("reads the turn-order page: title, paragraphs and sub-headings in order, no screenshots", () => {
    const page = courses[2].pages[3];
    const text = speechText(page);
    const expected = [
      page.title,
      ...page.blocks.flatMap((b) => ("p" in b ? [b.p] : "h" in b ? [b.h] : [])),
    ]
      .map((t, i, all) => (i < all.length - 1 ? t.replace(/\.$/, "") : t))
      .join(". ");
    expect(text.endsWith("what your medic should do.")).toBe(true);
    expect(text).toBe(expected);
    expect(text).not.toMatch(/image\d/);
  });

  it("drops emoji from titles", () => {
    expect(speechText(courses[1].pages[1])).toMatch(/^Bruiser Role\. /);
    expect(speechText(courses[1].pages[2])).toMatch(/^Disruptor Role\. /);
    expect(speechText(courses[3].pages[1])).toMatch(/^Survivability Check\. /);
    expect(speechText(courses[0].pages[5])).toMatch(
      /Course 1 complete: your first team is ready\.$/,
    );
  });

  it.each([
    [
      "one full stop after a sentence",
      pageOf("T", { p: "Ends here." }, { p: "Next" }),
      "T. Ends here. Next",
    ],
    [
      "list items as separate parts",
      pageOf("T", { list: ["a", "b."] }, { done: "fin" }),
      "T. a. b. fin",
    ],
    [
      "links read as labels",
      pageOf("T", { p: "See [the page](https://x.example)" }),
      "T. See the page",
    ],
    ["arrows, dingbats and joiners gone", pageOf("⏫ Up", { p: "Go → 👨‍👩‍👧 now ✨" }), "Up. Go now"],
    ["white space collapsed", pageOf("  T ", { p: "a \n\t b" }), "T . a b"],
    ["only screenshots", pageOf("Shots", { shot: "image1" }), "Shots"],
  ])("%s", (_, page, text) => expect(speechText(page)).toBe(text));
});

describe("paging", () => {
  const counts = courses.map((c) => c.pages.length);
  const at = (course: number | null, page = 0): ReaderState => ({ course, page });
  const step = (state: ReaderState, action: Parameters<typeof readerStep>[1]) =>
    readerStep(state, action, counts);

  it.each<[string, ReaderState, Parameters<typeof readerStep>[1], ReaderState]>([
    ["opening shows page 1", readerStart, { type: "open", course: 1 }, at(1, 0)],
    ["forward turns the page", at(1, 3), { type: "forward" }, at(1, 4)],
    [
      "forward on a course's last page starts the next course",
      at(0, 5),
      { type: "forward" },
      at(1, 0),
    ],
    [
      "forward after the last course returns to the list",
      at(4, 5),
      { type: "forward" },
      readerStart,
    ],
    ["back turns back", at(2, 3), { type: "back" }, at(2, 2)],
    ["return goes to the list", at(2, 3), { type: "list" }, readerStart],
    ["ArrowRight acts as forward", at(0, 5), { type: "key", key: "ArrowRight" }, at(1, 0)],
    ["ArrowLeft acts as back", at(3, 2), { type: "key", key: "ArrowLeft" }, at(3, 1)],
    ["Escape returns to the list", at(3, 2), { type: "key", key: "Escape" }, readerStart],
  ])("%s", (_, state, action, next) => expect(step(state, action)).toEqual(next));

  it.each<[string, ReaderState, Parameters<typeof readerStep>[1]]>([
    ["back on page 1", at(1, 0), { type: "back" }],
    ["ArrowLeft on page 1", at(1, 0), { type: "key", key: "ArrowLeft" }],
    ["another key in a course", at(1, 2), { type: "key", key: "Enter" }],
    ["Escape in the list", readerStart, { type: "key", key: "Escape" }],
    ["ArrowRight in the list", readerStart, { type: "key", key: "ArrowRight" }],
  ])("%s changes nothing", (_, state, action) => expect(step(state, action)).toBe(state));

  it.each([
    [0, 0, "Next →"],
    [0, 5, "Start Course 2 →"],
    [1, 8, "Start Course 3 →"],
    [4, 4, "Next →"],
    [4, 5, "Finish"],
  ])("course %i page %i moves on with %j", (course, page, label) =>
    expect(forwardLabel(course, page, counts)).toBe(label),
  );
});
