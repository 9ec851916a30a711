#!/usr/bin/env bash
# Runs every test suite against a finished build: native tests through ctest, the fuzz
# targets over their seeds and saved crash inputs, then the page's tests.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

bash "$root/scripts/fuzz.sh" build
bash "$root/scripts/fuzz.sh" replay

if [[ -f "$root/ui/package.json" ]]; then
  (cd "$root/ui" && npm test)
fi
