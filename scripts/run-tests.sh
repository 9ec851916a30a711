#!/usr/bin/env bash
# Runs every test suite against a finished build: native tests through ctest, then the
# page's tests when the page exists.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

if [[ -f "$root/ui/package.json" ]]; then
  (cd "$root/ui" && npm test)
fi
