#!/usr/bin/env bash
# The native tests again, built with the sanitizers, each build in its own folder:
#   build-asan  AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the test):
#               every native test of the main build's ctest set, less those labelled
#               "unsanitized" (each label's CMakeLists says why the test cannot run here)
#   build-tsan  ThreadSanitizer over the tests of the threaded code, and only those are built:
#               the lobby, the archive reader (its decoder threads), common (background work)
#               and the shell's command thread
# Both embed the page the main build made (QV_PAGE_FROM) instead of running npm again, and
# print how long they took.
#   sanitize.sh MAIN_BUILD_DIR [asan] [tsan]     (both when none is named)
# QV_JOBS caps the compiler's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
main_build=$(cd "${1:?usage: $0 MAIN_BUILD_DIR [asan] [tsan]}" && pwd)
shift
runs=("$@")
((${#runs[@]})) || runs=(asan tsan)
jobs=${QV_JOBS:-$(nproc)}
cd "$root"

# The optimisation of the tests' builds: -O1 keeps the sanitizers' reports readable and the
# compile short; NDEBUG as in the main build, so the same code is tested.
configure() {
  local dir=$1 flags=$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" \
    "-DQV_PAGE_FROM=$main_build" >/dev/null
}

# What the thread sanitizer reports that is not a fault of ours (the system's libraries are
# not instrumented) is listed, each with its reason, in scripts/tsan.supp.
# verify_asan_link_order=0: a test may preload a shim of its own (LD_PRELOAD) ahead of the
# sanitizer's runtime; the shims only pass each call on to the next definition.
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp

asan() {
  local dir=$root/build-asan start=$SECONDS
  # Not the vptr check: JavaScriptCore, built without RTTI, releases its std::shared_ptr
  # through our instrumented copy of libstdc++'s inline code, whose check then finds a vtable
  # without type info and stops the test (no suppression applies to an "invalid vptr").
  configure "$dir" \
    "-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined -fno-omit-frame-pointer" ||
    return
  cmake --build "$dir" -j "$jobs" || return
  local built=$SECONDS
  local status=0
  # QV_SANITIZED: tests that kill the driver thousands of times kill it only where what the
  # next start finds differs (tools/tests/save_swaps.py): a killed run reports nothing.
  QV_SANITIZED=1 ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" \
    -LE '^unsanitized$' || status=$?
  echo "sanitizers: AddressSanitizer + UBSan: build $((built - start)) s, tests $((SECONDS - built)) s"
  return $status
}

# The test binaries of the threaded code; of the shell's, only the command thread's tests run
# (a ctest -R pattern): its other tests drive WebKitGTK and JavaScriptCore, whose
# uninstrumented threads ThreadSanitizer cannot follow.
TSAN_TESTS=(qv_lobby_tests qv_archive_tests qv_common_tests)
TSAN_SHELL_TESTS="^(CommandThread|AnswerOnce)\\."

tsan() {
  local dir=$root/build-tsan start=$SECONDS
  configure "$dir" "-fsanitize=thread -fno-omit-frame-pointer" || return
  cmake --build "$dir" -j "$jobs" --target "${TSAN_TESTS[@]}" qv_shell_tests || return
  local built=$SECONDS
  local status=0 labels
  labels=$(IFS='|'; echo "${TSAN_TESTS[*]}")
  # One ctest for the three, so their tests share the cores.
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" -L "^($labels)\$" ||
    status=1
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$(nproc)" \
    -L '^qv_shell_tests$' -R "$TSAN_SHELL_TESTS" || status=1
  echo "sanitizers: ThreadSanitizer: build $((built - start)) s, tests $((SECONDS - built)) s"
  return $status
}

# A run's function goes on past a failed command (`set -e` does not reach into a function
# called as the left side of ||): each returns at a failed configuration or build itself.
status=0
start=$SECONDS
for run in "${runs[@]}"; do
  case $run in
    asan | tsan) "$run" || status=1 ;;
    *) echo "usage: $0 MAIN_BUILD_DIR [asan] [tsan]" >&2; exit 2 ;;
  esac
done
echo "sanitizers: $((SECONDS - start)) s in all"
exit $status
