// The page's build inputs and their digest. Every build records the digest of the sources it
// was built from beside its output ("DIST.sources"), so a later test run can tell whether that
// output still matches the sources as they are, and build again only when it does not.
import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = fileURLToPath(new URL("..", import.meta.url));

// What the build reads besides the installed packages, which the lock file stands for.
const inputs = [
  "src",
  "public",
  "index.html",
  "package.json",
  "package-lock.json",
  "vite.config.ts",
  "tsconfig.json",
  "scripts/page-sources.mjs",
];

function filesOf(path) {
  if (!existsSync(path)) return [];
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path).flatMap((name) => filesOf(join(path, name)));
}

/** SHA-256 over each input file's path and bytes, in path order. */
export function sourcesDigest() {
  const hash = createHash("sha256");
  const files = inputs
    .flatMap((input) => filesOf(join(root, input)))
    .map((file) => relative(root, file).split(sep).join("/"))
    .sort();
  for (const file of files) {
    const bytes = readFileSync(join(root, file));
    hash.update(`${file}\0${bytes.length}\0`);
    hash.update(bytes);
  }
  return hash.digest("hex");
}

/** Where the digest of a build's sources is kept: beside the build, not in it (it is embedded). */
export const digestFileOf = (dist) => `${resolve(dist)}.sources`;

/** Whether `dist` holds a build of the sources as they are now. */
export function builtFromCurrentSources(dist) {
  const file = digestFileOf(dist);
  if (!existsSync(join(dist, "index.html")) || !existsSync(file)) return false;
  return readFileSync(file, "utf8").trim() === sourcesDigest();
}

/** A Vite plugin that records the digest of the sources a build read once its output is written. */
export function recordSources() {
  let outDir = "";
  let digest = "";
  return {
    name: "record-sources",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    buildStart() {
      // A build that fails part-way leaves no digest claiming its output is current.
      rmSync(digestFileOf(outDir), { force: true });
      digest = sourcesDigest();
    },
    writeBundle() {
      writeFileSync(digestFileOf(outDir), `${digest}\n`);
    },
  };
}
