// Makes sure the page build that the browser tests serve was built from the sources as they are:
// QV_PAGE_DIST names it (the cmake build's, when the whole suite runs), else ui/dist. A current
// build is used as it is; any other is built again.
//
//   node scripts/built-page.mjs
import { spawnSync } from "node:child_process";
import { builtFromCurrentSources } from "./page-sources.mjs";
import { pageDist } from "../tests/browser/dist.mjs";

if (builtFromCurrentSources(pageDist)) {
  console.log(`The page in ${pageDist} is built from the current sources.`);
} else {
  const build = spawnSync(
    "npm",
    ["run", "--silent", "build", "--", "--outDir", pageDist, "--emptyOutDir", "--logLevel", "warn"],
    { stdio: "inherit" },
  );
  process.exit(build.status ?? 1);
}
