#!/usr/bin/env bash
# Runs every test suite against a finished build: native tests through ctest, the fuzz
# targets over their seeds and saved crash inputs, the native tests again under the
# sanitizers (scripts/sanitize.sh: build-asan, build-tsan), then the page's tests.
set -euo pipefail
build_dir=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)

# Each suite's wall time, printed at the end (CI keeps the whole near 20 minutes).
times=()  # "suite N s", in order
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  times+=("$name $((SECONDS - start)) s")
}

timed "native tests" ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"

timed "fuzz build" bash "$root/scripts/fuzz.sh" build
timed "fuzz replay" bash "$root/scripts/fuzz.sh" replay

timed "sanitizers" bash "$root/scripts/sanitize.sh" "$build_dir"

# The browser tests serve the page the build above made, unless its sources have changed since.
if [[ -f "$root/ui/package.json" ]]; then
  page_dist="$(cd "$build_dir" && pwd)/ui/dist"
  timed "page tests" bash -c 'cd "$1/ui" && QV_PAGE_DIST="$2" npm test' _ "$root" "$page_dist"
fi

times+=("all $SECONDS s")
printf 'test times: %s\n' "$(printf '%s, ' "${times[@]}" | sed 's/, $//')"
