// Draws the launcher's icons and the menu's wordmark from shapes, so the images are the
// project's own and can be remade exactly: `node scripts/make-icons.mjs` (from ui/).
//
// Writes icons/32x32.png, icons/128x128.png, icons/128x128@2x.png, icons/icon.ico (six PNG
// images, 16 to 256 pixels), icons/icon.icns, and src/assets/qv-wordmark.png.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { encodePng } from "./png.mjs";

const NIGHT = [0x1b, 0x21, 0x30];
const GOLD = [0xd8, 0xa5, 0x45];

// Distance from p to the segment a-b.
function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len2));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A stroked polyline: signed distance to the outline of its strokes.
function stroke(points, width) {
  const half = width / 2;
  return (x, y) => {
    let d = Infinity;
    for (let i = 1; i < points.length; i++) {
      const [ax, ay] = points[i - 1];
      const [bx, by] = points[i];
      d = Math.min(d, segmentDistance(x, y, ax, ay, bx, by));
    }
    return d - half;
  };
}

const disc = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) - r;

function roundedSquare(size, radius) {
  return (x, y) => {
    const qx = Math.abs(x - size / 2) - (size / 2 - radius);
    const qy = Math.abs(y - size / 2) - (size / 2 - radius);
    return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
  };
}

function arc(cx, cy, r, from, to, steps = 14) {
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const a = ((from + ((to - from) * i) / steps) * Math.PI) / 180;
    points.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  return points;
}

// Paints layers of [signed distance, colour], in order, with coverage from the distance.
function paint(width, height, unit, layers) {
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let [r, g, b, a] = [0, 0, 0, 0];
      for (const [shape, colour] of layers) {
        const coverage = Math.max(
          0,
          Math.min(1, 0.5 - shape((x + 0.5) / unit, (y + 0.5) / unit) * unit),
        );
        if (coverage === 0) continue;
        const outA = coverage + a * (1 - coverage);
        const mix = (c, base) => (c * coverage + base * a * (1 - coverage)) / outA;
        [r, g, b, a] = [mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), outA];
      }
      rgba.set([r, g, b, a * 255].map(Math.round), (y * width + x) * 4);
    }
  }
  return rgba;
}

// The emblem on a 64-unit grid: a hexagon ring around a filled disc.
const hexagon = (ox, oy, s) =>
  [
    [32, 10],
    [52, 22],
    [52, 42],
    [32, 54],
    [12, 42],
    [12, 22],
    [32, 10],
  ].map(([x, y]) => [ox + x * s, oy + y * s]);

export function drawIcon(size) {
  return paint(size, size, size / 64, [
    [roundedSquare(64, 14), NIGHT],
    [stroke(hexagon(0, 0, 1), 4), GOLD],
    [disc(32, 32, 8), GOLD],
  ]);
}

// Letters of the wordmark, drawn in a 32 x 60 box with strokes kept inside it.
function letters() {
  const [L, R, T, B, M] = [3.5, 28.5, 3.5, 56.5, 30];
  const r = 11;
  const ring = [
    [L + r, T],
    ...arc(R - r, T + r, r, -90, 0),
    ...arc(R - r, B - r, r, 0, 90),
    ...arc(L + r, B - r, r, 90, 180),
    ...arc(L + r, T + r, r, 180, 270),
  ];
  const half = (R - L) / 2;
  const legX = (y, [x0, y0], [x1, y1]) => x0 + ((x1 - x0) * (y - y0)) / (y1 - y0);
  return {
    Q: [
      ring,
      [
        [19, 43],
        [31, 59],
      ],
    ],
    U: [[[L, T], ...arc(L + half, B - half, half, 180, 0), [R, T]]],
    O: [ring],
    R: [
      [
        [L, B],
        [L, T],
        ...arc(R - 12, T + 12, 12, -90, 0),
        ...arc(R - 12, M - 12, 12, 0, 90),
        [L, M],
      ],
      [
        [L + 11, M],
        [R, B],
      ],
    ],
    V: [
      [
        [L, T],
        [16, B],
        [R, T],
      ],
    ],
    A: [
      [
        [L, B],
        [16, T],
        [R, B],
      ],
      [
        [legX(40, [L, B], [16, T]), 40],
        [legX(40, [R, B], [16, T]), 40],
      ],
    ],
    L: [
      [
        [L, T],
        [L, B],
        [R, B],
      ],
    ],
    E: [
      [
        [R, T],
        [L, T],
        [L, B],
        [R, B],
      ],
      [
        [L, M],
        [R - 5, M],
      ],
    ],
  };
}

export function drawWordmark() {
  const [width, height] = [341, 307];
  const glyphs = letters();
  const word = "QUORVALE";
  const [advance, top, strokeWidth] = [40, 224, 7];
  const left = (width - (word.length * advance - 8)) / 2;
  const layers = [];
  [...word].forEach((ch, i) => {
    for (const line of glyphs[ch]) {
      layers.push([
        stroke(
          line.map(([x, y]) => [left + i * advance + x, top + y]),
          strokeWidth,
        ),
        GOLD,
      ]);
    }
  });
  const scale = 4;
  const ox = width / 2 - 32 * scale;
  layers.push([stroke(hexagon(ox, -20, scale), 4 * scale), GOLD]);
  layers.push([disc(width / 2, -20 + 32 * scale, 8 * scale), GOLD]);
  return { width, height, rgba: paint(width, height, 1, layers) };
}

// An ICO file holding PNG images (allowed since Windows Vista).
export function icoFile(images) {
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(1, 2); // type: icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach(({ size, png }, i) => {
    const at = 6 + 16 * i;
    header[at] = size >= 256 ? 0 : size;
    header[at + 1] = size >= 256 ? 0 : size;
    header.writeUInt16LE(1, at + 4); // colour planes
    header.writeUInt16LE(32, at + 6); // bits per pixel
    header.writeUInt32LE(png.length, at + 8);
    header.writeUInt32LE(offset, at + 12);
    offset += png.length;
  });
  return Buffer.concat([header, ...images.map((i) => i.png)]);
}

// An ICNS file of PNG entries keyed by their four-letter types.
export function icnsFile(entries) {
  const parts = entries.map(([type, png]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, "latin1");
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write("icns", 0, "latin1");
  head.writeUInt32BE(8 + parts.reduce((n, p) => n + p.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

function main() {
  const ui = join(dirname(fileURLToPath(import.meta.url)), "..");
  const png = (size) => encodePng(size, size, drawIcon(size));
  const write = (path, bytes) => {
    mkdirSync(dirname(join(ui, path)), { recursive: true });
    writeFileSync(join(ui, path), bytes);
  };
  const sizes = new Map([16, 24, 32, 48, 64, 128, 256, 512].map((s) => [s, png(s)]));
  write("icons/32x32.png", sizes.get(32));
  write("icons/128x128.png", sizes.get(128));
  write("icons/128x128@2x.png", sizes.get(256));
  write(
    "icons/icon.ico",
    icoFile([16, 24, 32, 48, 64, 256].map((size) => ({ size, png: sizes.get(size) }))),
  );
  write(
    "icons/icon.icns",
    icnsFile([
      ["ic11", sizes.get(32)],
      ["ic12", sizes.get(64)],
      ["ic07", sizes.get(128)],
      ["ic13", sizes.get(256)],
      ["ic08", sizes.get(256)],
      ["ic14", sizes.get(512)],
      ["ic09", sizes.get(512)],
    ]),
  );
  const mark = drawWordmark();
  write("src/assets/qv-wordmark.png", encodePng(mark.width, mark.height, mark.rgba));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) main();
