#!/usr/bin/env bash
# Runs every test suite against a finished build: native tests through ctest, the fuzz
# targets over their seeds and saved crash inputs, then the page's tests.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

bash "$root/scripts/fuzz.sh" build
bash "$root/scripts/fuzz.sh" replay

# The browser tests serve the page the build above made, unless its sources have changed since.
if [[ -f "$root/ui/package.json" ]]; then
  page_dist="$(cd "$build_dir" && pwd)/ui/dist"
  (cd "$root/ui" && QV_PAGE_DIST="$page_dist" npm test)
fi
