#!/usr/bin/env bash
# Runs every benchmark under bench/ against a finished build. Each prints its own figures and
# the min and median of its paired ratios against the reference tool; none fails the run.
set -uo pipefail
build_dir=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
status=0
for bench in bench/*_bench.py; do
  echo "== $bench"
  python3 "$bench" --build "$build_dir" || status=1
  echo
done
# The page's benchmarks, in chromium through the page's own playwright-core.
for bench in bench/*_bench.mjs; do
  echo "== $bench"
  node "$bench" --build "$build_dir" || status=1
  echo
done
exit $status
