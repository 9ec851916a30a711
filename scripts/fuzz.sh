#!/usr/bin/env bash
# The fuzz targets under fuzz/, built with clang into their own build folder.
#   fuzz.sh build              build every target
#   fuzz.sh replay             run each target over its seeds and saved crash inputs
#   fuzz.sh run SECONDS [T..]  fuzz each target (or the named ones) for SECONDS, one per core
# New inputs found while fuzzing go to build-fuzz/corpus/<target>; crashes to
# build-fuzz/artifacts/<target>/ (copy one into fuzz/crashes/<target>/ once it is mended).
# QV_JOBS caps the compiler's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${QV_FUZZ_BUILD_DIR:-$root/build-fuzz}
cd "$root"

targets() {
  local t
  for t in fuzz/*_fuzz.cpp; do
    [[ -e $t ]] && basename "$t" .cpp
  done
}

build() {
  cmake -S . -B "$build_dir" -G Ninja -DQV_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" >/dev/null
  cmake --build "$build_dir" --target fuzzers -j "${QV_JOBS:-$(nproc)}"
}

# Each seed is run once, each saved crash input CRASH_RUNS times in one process (some broke
# a reader only in some runs: a race between threads); libFuzzer stops at the first failure.
CRASH_RUNS=${QV_FUZZ_CRASH_RUNS:-50}
replay() {
  local t seeds crashes failed=0
  for t in $(targets); do
    mapfile -t seeds < <(find "fuzz/corpus/$t" -type f 2>/dev/null | sort)
    mapfile -t crashes < <(find "fuzz/crashes/$t" -type f 2>/dev/null | sort)
    if ((${#seeds[@]} + ${#crashes[@]} == 0)); then
      echo "fuzz replay: $t has no inputs" >&2
      failed=1
      continue
    fi
    local log="$build_dir/$t.replay.log"
    if replay_inputs "$t" 1 "${seeds[@]}" >"$log" 2>&1 &&
      replay_inputs "$t" "$CRASH_RUNS" "${crashes[@]}" >>"$log" 2>&1; then
      echo "fuzz replay: $t ok (${#seeds[@]} seeds, ${#crashes[@]} crash inputs x $CRASH_RUNS)"
    else
      echo "fuzz replay: $t FAILED" >&2
      tail -n 40 "$log" >&2
      failed=1
    fi
  done
  return $failed
}

# replay_inputs TARGET RUNS [INPUT ...]: runs each input RUNS times.
replay_inputs() {
  local t=$1 runs=$2
  shift 2
  (($# == 0)) || "$build_dir/fuzz/$t" -rss_limit_mb=2560 -runs="$runs" "$@"
}

run() {
  local seconds=$1
  shift
  local names=("$@")
  ((${#names[@]})) || mapfile -t names < <(targets)
  local t pids=()
  for t in "${names[@]}"; do
    mkdir -p "$build_dir/corpus/$t" "$build_dir/artifacts/$t"
    (
      "$build_dir/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2560 -timeout=10 \
        -artifact_prefix="$build_dir/artifacts/$t/" -print_final_stats=1 \
        "$build_dir/corpus/$t" "fuzz/corpus/$t" >"$build_dir/$t.fuzz.log" 2>&1 || true
      echo "fuzz: $t: $(grep -E '^#[0-9]+.*(DONE|pulse|NEW)' "$build_dir/$t.fuzz.log" | tail -n 1)"
      ls "$build_dir/artifacts/$t" | sed "s|^|fuzz: $t found |"
    ) &
    pids+=($!)
    while (($(jobs -rp | wc -l) >= $(nproc))); do sleep 1; done
  done
  wait "${pids[@]}"
}

case ${1:-} in
  build) build ;;
  replay) replay ;;
  run) run "${2:?seconds}" "${@:3}" ;;
  *) echo "usage: $0 build | replay | run SECONDS [TARGET ...]" >&2; exit 2 ;;
esac
