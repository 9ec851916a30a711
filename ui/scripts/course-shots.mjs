// Draws the Academy's course illustrations: schematic diagrams of what each course page talks
// about (menus, turn lists, maps, the lobby), at the sizes the reader lays them out at, written
// as WebP to src/assets/academy/. The drawings are SVG, rasterised and encoded by Debian's
// chromium through playwright-core.
//
//   node scripts/course-shots.mjs        (from ui/; CHROMIUM overrides /usr/bin/chromium)
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const out = fileURLToPath(new URL("../src/assets/academy/", import.meta.url));

// Palette of the drawings: the launcher's own theme.
const c = {
  bg: "#12151c",
  panel: "#1b1e27",
  raised: "#232733",
  line: "#2f3441",
  text: "#e8e9ee",
  dim: "#9aa0b0",
  faint: "#6b7183",
  gold: "#d8a545",
  goldDim: "#a67c2e",
  blue: "#5b8fd9",
  red: "#e0685f",
  green: "#4fbf87",
  amber: "#e0a33a",
};

const esc = (s) => String(s).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const text = (
  x,
  y,
  s,
  { size = 16, fill = c.text, weight = 400, anchor = "start", italic = false } = {},
) =>
  `<text x="${x}" y="${y}" font-size="${size}" fill="${fill}" font-weight="${weight}" text-anchor="${anchor}"${
    italic ? ' font-style="italic"' : ""
  }>${esc(s)}</text>`;

const rect = (
  x,
  y,
  w,
  h,
  { fill = c.raised, stroke = c.line, r = 8, width = 1.5, dash = "" } = {},
) =>
  `<rect x="${x}" y="${y}" width="${w}" height="${h}" rx="${r}" fill="${fill}" stroke="${stroke}" stroke-width="${width}"${
    dash ? ` stroke-dasharray="${dash}"` : ""
  }/>`;

const arrow = (x1, y1, x2, y2, color = c.gold) => {
  const a = Math.atan2(y2 - y1, x2 - x1);
  const h = 10;
  const p1 = [x2 - h * Math.cos(a - 0.45), y2 - h * Math.sin(a - 0.45)];
  const p2 = [x2 - h * Math.cos(a + 0.45), y2 - h * Math.sin(a + 0.45)];
  return `<line x1="${x1}" y1="${y1}" x2="${x2}" y2="${y2}" stroke="${color}" stroke-width="2.5"/>
    <polygon points="${x2},${y2} ${p1.join(",")} ${p2.join(",")}" fill="${color}"/>`;
};

// A window of the game's menus: a frame with a title bar.
const frame = (x, y, w, h, title) =>
  rect(x, y, w, h, { fill: c.panel, stroke: c.line, r: 12 }) +
  `<path d="M${x} ${y + 40} H${x + w}" stroke="${c.line}" stroke-width="1.5"/>` +
  text(x + 18, y + 27, title, { size: 17, weight: 700, fill: c.gold });

// A caption under a drawing, saying what it shows.
const caption = (w, h, s) =>
  text(w / 2, h - 16, s, { size: 14, fill: c.faint, anchor: "middle", italic: true });

// A small unit marker: a round token with a letter.
const token = (x, y, label, color) =>
  `<circle cx="${x}" cy="${y}" r="15" fill="${color}" stroke="${c.bg}" stroke-width="2"/>` +
  text(x, y + 5, label, { size: 13, weight: 700, fill: c.bg, anchor: "middle" });

// A diamond grid seen from above at an angle: cols x rows panels, with a fill per panel.
function isoGrid(ox, oy, cols, rows, cell, fillAt) {
  let s = "";
  for (let r = 0; r < rows; r++)
    for (let q = 0; q < cols; q++) {
      const x = ox + (q - r) * cell;
      const y = oy + (q + r) * cell * 0.5;
      const pts = [
        [x, y],
        [x + cell, y + cell * 0.5],
        [x, y + cell],
        [x - cell, y + cell * 0.5],
      ];
      s += `<polygon points="${pts.map((p) => p.join(",")).join(" ")}" fill="${fillAt(q, r)}" stroke="${c.bg}" stroke-width="1.5"/>`;
    }
  return s;
}
const isoCentre = (ox, oy, cell, q, r) => [
  ox + (q - r) * cell,
  oy + (q + r) * cell * 0.5 + cell * 0.5,
];

// A turn list: rows of units with their CT bars; `marks` maps a row to a note on its right.
function turnList(x, y, w, rows) {
  let s = "";
  rows.forEach((row, i) => {
    const ry = y + i * 44;
    s += rect(x, ry, w, 36, {
      fill: row.hl ? "#d8a5452a" : c.raised,
      stroke: row.hl ? c.gold : c.line,
    });
    s += text(x + 14, ry + 24, `${i + 1}`, { size: 14, fill: c.faint, weight: 700 });
    s += `<circle cx="${x + 48}" cy="${ry + 18}" r="9" fill="${row.side === "you" ? c.blue : row.side === "foe" ? c.red : c.gold}"/>`;
    s += text(x + 66, ry + 24, row.name, { size: 15, weight: 600 });
    const bw = w > 600 ? 150 : 90;
    s += rect(x + w - bw - 110, ry + 13, bw, 10, { fill: c.bg, stroke: c.line, r: 5, width: 1 });
    s += rect(x + w - bw - 110, ry + 13, (bw * row.ct) / 100, 10, {
      fill: c.goldDim,
      stroke: "none",
      r: 5,
      width: 0,
    });
    s += text(x + w - 14, ry + 24, row.note ?? `CT ${row.ct}`, {
      size: 13,
      fill: row.hl ? c.gold : c.dim,
      anchor: "end",
    });
  });
  return s;
}

function menu(x, y, w, items, selected) {
  let s = "";
  items.forEach((item, i) => {
    const sel = i === selected;
    s += rect(x, y + i * 38, w, 32, {
      fill: sel ? "#d8a5452a" : c.raised,
      stroke: sel ? c.gold : c.line,
      r: 6,
    });
    s += text(x + 14, y + i * 38 + 21, `${sel ? "▸ " : ""}${item}`, {
      size: 15,
      fill: sel ? c.gold : c.text,
      weight: sel ? 700 : 400,
    });
  });
  return s;
}

const shots = {
  image1: [
    900,
    454,
    (w, h) =>
      frame(30, 24, w - 60, h - 70, "Turn list — opened with Start during the opponent's turn") +
      rect(w - 262, 34, 208, 22, { fill: "#e0685f22", stroke: c.red, r: 11 }) +
      text(w - 158, 50, "Opponent is moving", {
        size: 12.5,
        fill: c.red,
        anchor: "middle",
        weight: 600,
      }) +
      turnList(60, 86, w - 120, [
        { name: "Knight (opponent)", side: "foe", ct: 100, note: "acting now", hl: true },
        { name: "Your Monk", side: "you", ct: 92 },
        { name: "Black Mage (opponent)", side: "foe", ct: 85 },
        { name: "Your Chemist", side: "you", ct: 71 },
        { name: "Your Dragoon", side: "you", ct: 64 },
        { name: "Archer (opponent)", side: "foe", ct: 52 },
      ]) +
      caption(w, h, "Start shows the turn list at any time, even on the other side's turns."),
  ],
  image2: [
    900,
    450,
    (w, h) =>
      frame(30, 24, w - 60, h - 70, "Turn list with a charging spell") +
      turnList(60, 86, w - 120, [
        { name: "Your Knight", side: "you", ct: 100, note: "acting now" },
        { name: "Thief (opponent)", side: "foe", ct: 88 },
        { name: "Fira (your Black Mage)", side: "spell", ct: 80, note: "resolves here", hl: true },
        { name: "Your White Mage", side: "you", ct: 66 },
        { name: "Samurai (opponent)", side: "foe", ct: 58 },
        { name: "Your Black Mage", side: "you", ct: 12, note: "charging" },
      ]) +
      caption(w, h, "The Thief moves before the spell lands: it can step out of the area."),
  ],
  image3: [
    900,
    416,
    (w, h) => {
      const ox = 450,
        oy = 60,
        cell = 34;
      const fill = (q, r) => ((q + r) % 2 ? "#2a3040" : "#262b39");
      let s = isoGrid(ox, oy, 8, 8, cell, fill);
      [
        [1, 6, "K"],
        [2, 7, "M"],
        [0, 7, "W"],
        [3, 6, "A"],
        [1, 7, "C"],
      ].forEach(([q, r, l]) => {
        const [x, y] = isoCentre(ox, oy, cell, q, r);
        s += token(x, y, l, c.blue);
      });
      [
        [6, 1, "K"],
        [7, 0, "B"],
        [5, 0, "S"],
        [6, 0, "T"],
        [7, 1, "N"],
      ].forEach(([q, r, l]) => {
        const [x, y] = isoCentre(ox, oy, cell, q, r);
        s += token(x, y, l, c.red);
      });
      s += rect(30, 30, 230, 74, { fill: c.panel });
      s += text(46, 58, "Practice battle", { size: 16, weight: 700, fill: c.gold });
      s += text(46, 84, "You control both sides", { size: 14, fill: c.dim });
      s += rect(w - 200, 30, 170, 60, { fill: c.panel });
      s +=
        `<circle cx="${w - 178}" cy="50" r="7" fill="${c.blue}"/>` +
        text(w - 164, 55, "Your team", { size: 13 });
      s +=
        `<circle cx="${w - 178}" cy="74" r="7" fill="${c.red}"/>` +
        text(w - 164, 79, "Opposing team", { size: 13 });
      return s + caption(w, h, "Both teams on the map, every unit under your control.");
    },
  ],
  image4: [
    900,
    416,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Formation — choose a unique to lead");
      const names = ["Agrias", "Mustadio", "Orlandeau", "Meliadoul", "Beowulf", "Reis"];
      names.forEach((n, i) => {
        const x = 60 + (i % 3) * 265,
          y = 84 + Math.floor(i / 3) * 138;
        const pick = i === 0;
        s += rect(x, y, 245, 118, {
          fill: pick ? "#d8a5452a" : c.raised,
          stroke: pick ? c.gold : c.line,
          r: 10,
          width: pick ? 2.5 : 1.5,
        });
        s += `<circle cx="${x + 40}" cy="${y + 44}" r="24" fill="${pick ? c.gold : c.line}"/>`;
        s += text(x + 40, y + 51, n[0], { size: 20, weight: 700, fill: c.bg, anchor: "middle" });
        s += text(x + 78, y + 40, n, { size: 17, weight: 700, fill: pick ? c.gold : c.text });
        s += text(x + 78, y + 62, "Unique skillset", { size: 13, fill: c.dim });
        if (pick)
          s +=
            rect(x + 78, y + 78, 70, 22, { fill: c.gold, stroke: "none", r: 11 }) +
            text(x + 113, y + 93, "Leader", {
              size: 12,
              weight: 700,
              fill: c.bg,
              anchor: "middle",
            });
      });
      return s + caption(w, h, "Standard allows one unique; build the team around it.");
    },
  ],
  image5: [
    900,
    423,
    (w, h) =>
      frame(30, 24, w - 60, h - 70, "Abilities menu — charge time and the turn list") +
      menu(60, 84, 300, ["Fire   CT 4", "Fira   CT 6", "Firaga CT 8", "Blizzara CT 6"], 1) +
      text(60, 262, "Choosing a charged spell", { size: 14, fill: c.dim }) +
      text(60, 284, "shows where it lands in the order.", { size: 14, fill: c.dim }) +
      turnList(400, 84, 440, [
        { name: "Your Black Mage", side: "you", ct: 100, note: "now" },
        { name: "Monk (opponent)", side: "foe", ct: 86 },
        { name: "Fira", side: "spell", ct: 78, note: "lands", hl: true },
        { name: "Your Knight", side: "you", ct: 70 },
        { name: "Archer (opponent)", side: "foe", ct: 44 },
      ]) +
      caption(w, h, "The spell's place in the list updates as you pick a different one."),
  ],
  image6: [
    900,
    341,
    (w, h) => {
      const steps = ["Leader", "Generics", "Protect & Shell", "Abilities", "Save"];
      let s = text(w / 2, 52, "Course 1 — from an empty roster to a saved team", {
        size: 20,
        weight: 700,
        fill: c.gold,
        anchor: "middle",
      });
      steps.forEach((label, i) => {
        const x = 40 + i * 170;
        s += rect(x, 110, 140, 110, { fill: c.raised, stroke: i === 0 ? c.gold : c.line, r: 12 });
        s += `<circle cx="${x + 70}" cy="146" r="20" fill="none" stroke="${c.goldDim}" stroke-width="2.5"/>`;
        s += text(x + 70, 152, `${i + 1}`, {
          size: 17,
          weight: 700,
          fill: c.gold,
          anchor: "middle",
        });
        s += text(x + 70, 196, label, { size: 14.5, weight: 600, anchor: "middle" });
        if (i < steps.length - 1) s += arrow(x + 144, 165, x + 166, 165);
      });
      return s + caption(w, h, "One decision per page, in this order.");
    },
  ],
  image7: [
    900,
    821,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Map vote");
      const maps = [
        ["Zeirchele Falls", "Medium"],
        ["Orbonne Monastery", "Small"],
        ["Gollund", "Medium"],
      ];
      s += text(60, 90, "Round 1 — the server offers three maps; each player picks one", {
        size: 15,
        fill: c.dim,
      });
      maps.forEach(([name, size], i) => {
        const x = 60 + i * 265,
          y = 110;
        const you = i === 0,
          them = i === 2;
        s += rect(x, y, 245, 250, {
          fill: c.raised,
          stroke: you ? c.gold : c.line,
          r: 11,
          width: you ? 2.5 : 1.5,
        });
        s += isoGrid(x + 122, y + 40, 5, 5, 22, (q, r) =>
          (q * 7 + r * 3 + i) % 5 === 0 ? "#3a4152" : "#2a3040",
        );
        s += text(x + 16, y + 206, name, { size: 15.5, weight: 700, fill: you ? c.gold : c.text });
        s += text(x + 16, y + 228, size, { size: 13, fill: c.dim });
        if (you)
          s += text(x + 229, y + 228, "your pick", {
            size: 12.5,
            fill: c.gold,
            anchor: "end",
            weight: 600,
          });
        if (them)
          s += text(x + 229, y + 228, "opponent's pick", {
            size: 12.5,
            fill: c.red,
            anchor: "end",
            weight: 600,
          });
      });
      s += text(60, 420, "Round 2 — different picks: vote again between the two maps wanted", {
        size: 15,
        fill: c.dim,
      });
      [
        ["Zeirchele Falls", true],
        ["Gollund", false],
      ].forEach(([name, you], i) => {
        const x = 60 + i * 400,
          y = 440;
        s += rect(x, y, 380, 90, {
          fill: c.raised,
          stroke: you ? c.gold : c.line,
          r: 11,
          width: you ? 2.5 : 1.5,
        });
        s += text(x + 20, y + 52, name, { size: 18, weight: 700, fill: you ? c.gold : c.text });
      });
      s += text(60, 580, "Still split? The server decides, and both players are told the map.", {
        size: 15,
        fill: c.dim,
      });
      s += rect(250, 610, 400, 110, { fill: "#d8a5451a", stroke: c.gold, r: 11 });
      s += text(450, 648, "MATCH MAP", { size: 12, fill: c.gold, anchor: "middle", weight: 700 });
      s += text(450, 684, "Zeirchele Falls", { size: 24, weight: 700, anchor: "middle" });
      s += text(450, 708, "Medium", { size: 13, fill: c.dim, anchor: "middle" });
      return s + caption(w, h, "Pick quickly: the vote has a clock.");
    },
  ],
  image8: [
    900,
    158,
    (w, h) => {
      let s = rect(16, 14, w - 32, 96, { fill: c.panel, r: 12 });
      const players = [
        ["Ramza_77", "Standard", true],
        ["Delita", "Standard", false],
        ["Alma", "All-Stars", false],
        ["Ovelia", "Rendezvous", false],
      ];
      players.forEach(([name, format, you], i) => {
        const x = 32 + i * 214;
        s += rect(x, 30, 200, 64, {
          fill: you ? "#d8a5451a" : c.raised,
          stroke: you ? c.gold : c.line,
          r: 10,
        });
        s += `<circle cx="${x + 20}" cy="62" r="6" fill="${c.green}"/>`;
        s += text(x + 36, 56, name, { size: 15, weight: 700, fill: you ? c.gold : c.text });
        s += text(x + 36, 78, format, { size: 12.5, fill: c.dim });
        if (you) s += text(x + 188, 56, "you", { size: 12, fill: c.gold, anchor: "end" });
      });
      return (
        s + caption(w, h, "The lobby's roster: who is online and which format each has chosen.")
      );
    },
  ],
  image9: [
    900,
    342,
    (w, h) =>
      frame(30, 24, 400, h - 70, "Multiplayer") +
      menu(52, 80, 356, ["Melee", "Rendezvous", "Options"], 0) +
      frame(470, 24, 400, h - 70, "Melee — host") +
      menu(492, 80, 356, ["Create game (no guest)", "Choose map", "Start"], 0) +
      arrow(432, 98, 468, 98) +
      caption(w, h, "Host a melee with no guest to practise on any map."),
  ],
  image10: [
    900,
    507,
    (w, h) => {
      let s = text(w / 2, 48, "After the vote the lobby names the host and the guest", {
        size: 18,
        weight: 700,
        fill: c.gold,
        anchor: "middle",
      });
      const box = (x, title, lines, color) => {
        let b = rect(x, 80, 340, 300, { fill: c.raised, stroke: color, r: 14, width: 2 });
        b += text(x + 170, 120, title, { size: 20, weight: 700, fill: color, anchor: "middle" });
        lines.forEach(
          (l, i) => (b += text(x + 28, 170 + i * 40, `${i + 1}. ${l}`, { size: 15.5 })),
        );
        return b;
      };
      s += box(
        50,
        "Host",
        [
          "Open PPSSPP's multiplayer menu",
          "Create the melee game",
          "Set the six melee settings",
          "Choose the voted map",
        ],
        c.gold,
      );
      s += box(
        510,
        "Guest",
        [
          "Open PPSSPP's multiplayer menu",
          "Wait for the host's game",
          "Join it",
          "Deploy when the map loads",
        ],
        c.blue,
      );
      s += arrow(395, 230, 505, 230);
      s += text(450, 216, "joins", { size: 13, fill: c.dim, anchor: "middle" });
      return s + caption(w, h, "Both players use the same patched game and the same save slot.");
    },
  ],
  image11: [
    900,
    452,
    (w, h) =>
      frame(30, 24, 320, h - 70, "Your turn") +
      menu(50, 80, 280, ["Move", "Act", "Wait", "Status", "Turn List"], 4) +
      turnList(380, 40, 490, [
        { name: "Your Knight", side: "you", ct: 100, note: "now", hl: true },
        { name: "Ninja (opponent)", side: "foe", ct: 90 },
        { name: "Your Time Mage", side: "you", ct: 81 },
        { name: "Monk (opponent)", side: "foe", ct: 75 },
        { name: "Your Archer", side: "you", ct: 60 },
        { name: "White Mage (opponent)", side: "foe", ct: 48 },
        { name: "Your Chemist", side: "you", ct: 33 },
      ]) +
      caption(w, h, "The sub-menu's turn list: who moves next, in order."),
  ],
  image12: [
    900,
    523,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Melee settings — set by the host");
      const rows = [
        ["Map Selection", "Manual"],
        ["Time Limit", "13 min"],
        ["Action Limit", "40"],
        ["Clash", "Off"],
        ["Trap Placement", "None"],
        ["Auto-Battle", "Disallow"],
      ];
      rows.forEach(([name, value], i) => {
        const y = 80 + i * 56;
        s += rect(60, y, w - 120, 46, { fill: c.raised, r: 8 });
        s += text(84, y + 30, name, { size: 17, weight: 600 });
        s += text(w - 84, y + 30, value, { size: 17, weight: 700, fill: c.gold, anchor: "end" });
      });
      return s + caption(w, h, "Set all six before choosing the map the vote settled on.");
    },
  ],
  image13: [
    900,
    504,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Combat forecast");
      const card = (x, title, side, lines) => {
        let b = rect(x, 80, 360, 230, {
          fill: c.raised,
          stroke: side === "you" ? c.blue : c.red,
          r: 12,
          width: 2,
        });
        b += text(x + 24, 116, title, {
          size: 18,
          weight: 700,
          fill: side === "you" ? c.blue : c.red,
        });
        lines.forEach(([k, v], i) => {
          b += text(x + 24, 156 + i * 36, k, { size: 15, fill: c.dim });
          b += text(x + 336, 156 + i * 36, v, { size: 16, weight: 700, anchor: "end" });
        });
        return b;
      };
      s += card(60, "Your Samurai", "you", [
        ["HP", "312 / 330"],
        ["Ability", "Attack"],
        ["Facing", "Behind the target"],
        ["Status", "Haste"],
      ]);
      s += card(480, "Archer (opponent)", "foe", [
        ["HP", "236 / 260"],
        ["Protect", "yes"],
        ["Evasion", "from behind: none"],
        ["Status", "—"],
      ]);
      s += arrow(424, 195, 476, 195);
      s += rect(260, 336, 380, 84, { fill: "#d8a5451a", stroke: c.gold, r: 11 });
      s += text(360, 388, "Hit 95%", { size: 26, weight: 700, fill: c.gold, anchor: "middle" });
      s += text(540, 388, "Dmg 118", { size: 26, weight: 700, fill: c.gold, anchor: "middle" });
      return s + caption(w, h, "The forecast already counts facing, evasion and Protect.");
    },
  ],
  image14: [
    803,
    665,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Lobby");
      const rows = [
        ["Delita", "Standard", "Challenge"],
        ["Alma", "Standard", "Challenge"],
        ["Ovelia", "All-Stars", "other format"],
      ];
      rows.forEach(([name, fmt, act], i) => {
        const y = 80 + i * 66;
        s += rect(60, y, w - 120, 54, { fill: c.raised, r: 10 });
        s += `<circle cx="${84}" cy="${y + 27}" r="6" fill="${c.green}"/>`;
        s += text(102, y + 33, name, { size: 16, weight: 700 });
        s += text(260, y + 33, fmt, { size: 14, fill: c.dim });
        s +=
          act === "Challenge"
            ? rect(w - 210, y + 11, 130, 32, { fill: c.bg, stroke: c.line, r: 8 }) +
              text(w - 145, y + 32, act, { size: 14, anchor: "middle" })
            : text(w - 84, y + 33, act, { size: 13, fill: c.faint, anchor: "end", italic: true });
      });
      s += rect(120, 300, w - 240, 250, { fill: c.raised, stroke: c.gold, r: 12, width: 2 });
      s += text(w / 2, 350, "CHALLENGE", { size: 13, fill: c.gold, anchor: "middle", weight: 700 });
      s += text(w / 2, 394, "Delita challenges you", { size: 24, weight: 700, anchor: "middle" });
      s += text(w / 2, 426, "Standard", { size: 15, fill: c.dim, anchor: "middle" });
      s +=
        rect(w / 2 - 170, 462, 160, 46, { fill: c.gold, stroke: "none", r: 9 }) +
        text(w / 2 - 90, 491, "Accept", { size: 16, weight: 700, fill: c.bg, anchor: "middle" });
      s +=
        rect(w / 2 + 10, 462, 160, 46, { fill: c.bg, stroke: c.line, r: 9 }) +
        text(w / 2 + 90, 491, "Decline", { size: 16, anchor: "middle" });
      return s + caption(w, h, "Challenge a player on your format, or answer a challenge.");
    },
  ],
  image15: [
    900,
    270,
    (w, h) => {
      let s = "";
      const jobs = [
        "Knight",
        "Monk",
        "Archer",
        "White Mage",
        "Black Mage",
        "Time Mage",
        "Thief",
        "Dragoon",
        "Samurai",
        "Ninja",
        "Geomancer",
        "Mystic",
      ];
      const roles = [
        "front",
        "front",
        "reach",
        "heal",
        "magick",
        "magick",
        "utility",
        "front",
        "front",
        "reach",
        "utility",
        "magick",
      ];
      const colors = {
        front: c.red,
        reach: c.amber,
        heal: c.green,
        magick: c.blue,
        utility: c.goldDim,
      };
      jobs.forEach((job, i) => {
        const x = 24 + (i % 6) * 145,
          y = 24 + Math.floor(i / 6) * 92;
        s += rect(x, y, 133, 78, { fill: c.raised, stroke: colors[roles[i]], r: 10, width: 2 });
        s += text(x + 66, y + 36, job, { size: 15, weight: 700, anchor: "middle" });
        s += text(x + 66, y + 58, roles[i], {
          size: 12.5,
          fill: colors[roles[i]],
          anchor: "middle",
        });
      });
      return s + caption(w, h, "Generic jobs by what they bring: aim for a spread.");
    },
  ],
  image16: [
    900,
    425,
    (w, h) => {
      const ox = 450,
        oy = 40,
        cell = 32;
      const deploy = new Set(["0,6", "1,6", "2,6", "0,7", "1,7", "2,7", "3,7", "3,6"]);
      let s = isoGrid(ox, oy, 8, 8, cell, (q, r) =>
        deploy.has(`${q},${r}`) ? "#4fbf8755" : (q + r) % 2 ? "#2a3040" : "#262b39",
      );
      [
        [1, 6, "1"],
        [2, 6, "2"],
        [0, 7, "3"],
        [2, 7, "4"],
        [3, 6, "5"],
      ].forEach(([q, r, l]) => {
        const [x, y] = isoCentre(ox, oy, cell, q, r);
        s += token(x, y, l, c.blue);
      });
      s += rect(30, 30, 250, 100, { fill: c.panel });
      s += text(46, 58, "Deployment", { size: 16, weight: 700, fill: c.gold });
      s += text(46, 84, "Green panels: your side", { size: 14, fill: c.dim });
      s += text(46, 108, "Numbers: placing order", { size: 14, fill: c.dim });
      return (
        s +
        caption(
          w,
          h,
          "Front line closest to the enemy, casters behind, the placing order breaks ties.",
        )
      );
    },
  ],
  image17: [
    900,
    430,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Equipment");
      const slots = [
        ["Right hand", "Broadsword", ""],
        ["Left hand", "Escutcheon", ""],
        ["Head", "Circlet", "Shell"],
        ["Body", "Gaia Gear", "Protect"],
        ["Accessory", "Bracer", ""],
      ];
      slots.forEach(([slot, item, tag], i) => {
        const y = 80 + i * 54;
        s += rect(60, y, 520, 44, {
          fill: c.raised,
          stroke: tag ? c.gold : c.line,
          r: 8,
          width: tag ? 2 : 1.5,
        });
        s += text(80, y + 28, slot, { size: 14, fill: c.dim });
        s += text(220, y + 28, item, { size: 16, weight: 600 });
        if (tag)
          s +=
            rect(470, y + 10, 96, 24, { fill: c.gold, stroke: "none", r: 12 }) +
            text(518, y + 27, tag, { size: 13, weight: 700, fill: c.bg, anchor: "middle" });
      });
      s += rect(610, 80, 230, 260, { fill: c.raised, r: 10 });
      s += text(630, 112, "Effects", { size: 15, weight: 700, fill: c.gold });
      ["Auto: Protect", "Auto: Shell", "Phys. damage ×2/3", "Magick damage ×2/3"].forEach(
        (l, i) => (s += text(630, 148 + i * 32, l, { size: 14.5 })),
      );
      return s + caption(w, h, "Hand out the pieces that grant Protect and Shell first.");
    },
  ],
  image18: [
    900,
    479,
    (w, h) => {
      let s = frame(30, 24, w - 60, h - 70, "Abilities");
      const slots = [
        ["Secondary", "Items", "a second skillset"],
        ["Reaction", "Counter", "when the unit is hit"],
        ["Support", "Dual Wield", "a passive bonus"],
        ["Movement", "Move +1", "how it gets around"],
      ];
      s += rect(60, 80, w - 120, 56, { fill: c.bg, stroke: c.line, r: 10, dash: "6 5" });
      s += text(84, 114, "Job skillset", { size: 15, fill: c.dim });
      s += text(w - 84, 114, "fixed by the job", {
        size: 14,
        fill: c.faint,
        anchor: "end",
        italic: true,
      });
      slots.forEach(([slot, ab, note], i) => {
        const y = 152 + i * 64;
        s += rect(60, y, w - 120, 54, { fill: c.raised, stroke: c.goldDim, r: 10 });
        s += text(84, y + 33, slot, { size: 15, fill: c.dim });
        s += text(260, y + 33, ab, { size: 17, weight: 700, fill: c.gold });
        s += text(w - 84, y + 33, note, { size: 14, fill: c.dim, anchor: "end" });
      });
      return s + caption(w, h, "Four slots of your choice besides the job's own skillset.");
    },
  ],
};

const svgOf = (w, h, body) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}" font-family="DejaVu Sans, sans-serif">` +
  `<rect width="${w}" height="${h}" fill="${c.bg}"/>${body}</svg>`;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><title>shots</title>");
  await mkdir(out, { recursive: true });
  for (const [name, [w, h, draw]] of Object.entries(shots)) {
    const svg = svgOf(w, h, draw(w, h));
    const base64 = await page.evaluate(
      async ([source, width, height]) => {
        const img = new Image();
        img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(source)}`;
        await img.decode();
        const canvas = document.createElement("canvas");
        canvas.width = width;
        canvas.height = height;
        canvas.getContext("2d").drawImage(img, 0, 0, width, height);
        const url = canvas.toDataURL("image/webp", 0.86);
        if (!url.startsWith("data:image/webp;base64,")) throw new Error("no WebP encoder");
        return url.slice("data:image/webp;base64,".length);
      },
      [svg, w, h],
    );
    const file = join(out, `${name}.webp`);
    await writeFile(file, Buffer.from(base64, "base64"));
    console.log(`${name}.webp ${w}x${h}`);
  }
} finally {
  await browser.close();
}
