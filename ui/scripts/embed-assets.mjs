// Turns the page's build output into C++ source compiled into the program: every file of the
// build, each brotli-compressed by itself and keyed by its URL path, plus the window icon's
// raw RGBA pixels decoded from its PNG.
//
//   node scripts/embed-assets.mjs DIST_DIR WINDOW_ICON_PNG OUT_CPP
import { readdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { decodePng } from "./png.mjs";

const WINDOW_ICON_SIZE = 32;

function listFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? listFiles(path) : [path];
  });
}

// Bytes as C++ string literals: printable ASCII as it is, everything else as a three-digit
// octal escape (which, unlike a hex escape, cannot swallow the digit after it).
function literal(bytes) {
  const lines = [];
  for (let start = 0; start < bytes.length; start += 96) {
    let line = "";
    for (const b of bytes.subarray(start, start + 96)) {
      if (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c && b !== 0x3f)
        line += String.fromCharCode(b);
      else line += "\\" + b.toString(8).padStart(3, "0");
    }
    lines.push(`    "${line}"`);
  }
  return lines.length ? lines.join("\n") : '    ""';
}

function main([distDir, iconPng, outCpp]) {
  if (!distDir || !iconPng || !outCpp) {
    console.error("usage: embed-assets.mjs DIST_DIR WINDOW_ICON_PNG OUT_CPP");
    process.exit(2);
  }
  if (!existsSync(join(distDir, "index.html"))) {
    console.error(`embed-assets: ${distDir} holds no index.html; build the page first`);
    process.exit(1);
  }
  const files = listFiles(distDir)
    .map((path) => ({ key: "/" + relative(distDir, path).split(sep).join("/"), path }))
    .sort((a, b) => (Buffer.from(a.key) < Buffer.from(b.key) ? -1 : 1));

  const icon = decodePng(readFileSync(iconPng));
  if (icon.width !== WINDOW_ICON_SIZE || icon.height !== WINDOW_ICON_SIZE) {
    console.error(
      `embed-assets: the window icon must be ${WINDOW_ICON_SIZE} x ${WINDOW_ICON_SIZE}`,
    );
    process.exit(1);
  }

  const out = [
    "// Generated at build time by ui/scripts/embed-assets.mjs from the page's build output.",
    "// Do not edit: rebuild the page instead.",
    '#include "context/embedded_assets.h"',
    '#include "context/icons.h"',
    "",
    "namespace qv::ui::generated {",
    "namespace {",
    "",
  ];
  files.forEach((file, i) => {
    const bytes = readFileSync(file.path);
    file.size = bytes.length;
    const packed = brotliCompressSync(bytes, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    });
    file.packedSize = packed.length;
    out.push(`// ${file.key}: ${bytes.length} bytes, ${packed.length} compressed`);
    out.push(`constexpr char kFile${i}[] =\n${literal(packed)};`, "");
  });
  out.push("}  // namespace", "");
  out.push("const EmbeddedFile kPageFiles[] = {");
  files.forEach((file, i) => {
    out.push(
      `    {${JSON.stringify(file.key)}, {kFile${i}, sizeof(kFile${i}) - 1}, ${file.size}},`,
    );
  });
  out.push(
    "};",
    "const std::size_t kPageFileCount = sizeof(kPageFiles) / sizeof(kPageFiles[0]);",
    "",
  );
  const pixels = [];
  for (let i = 0; i < icon.rgba.length; i += 16)
    pixels.push("    " + [...icon.rgba.subarray(i, i + 16)].join(", ") + ",");
  out.push(
    `const unsigned char kWindowIconRgba[kWindowIconBytes] = {\n${pixels.join("\n")}\n};`,
    "",
  );
  out.push("}  // namespace qv::ui::generated", "");

  const text = out.join("\n");
  writeFileSync(outCpp, text);
  const total = files.reduce((n, f) => n + f.packedSize, 0);
  console.log(`embed-assets: ${files.length} files, ${total} bytes compressed`);
}

main(process.argv.slice(2));
