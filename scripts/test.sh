#!/usr/bin/env bash
# The test command: installs what is missing, builds everything with warnings
# as errors, runs every test, cross-builds the Windows parts and runs their
# tests under Wine, then the parsers' unit tests under ASan and UBSan and
# each fuzz target for a few seconds.
#   scripts/test.sh             the test build in build/ (VELISTRA_BUILD_DIR)
#   scripts/test.sh --sanitize  the whole suite under ASan and UBSan in build-sanitize/
# VELISTRA_FUZZ_SECONDS (default 10, 0 to skip) bounds each fuzz target;
# VELISTRA_JOBS (default: every core) the build and test jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=test
case "${1:-}" in
  "") ;;
  --sanitize) mode=sanitize ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac

# Each phase's wall time, printed as a table when the command ends (also on
# a failure, so that a slow or broken phase is named).
phases=()
phase() {
  local name=$1 began rc=0
  shift
  began=$(date +%s)
  "$@" || rc=$?
  phases+=("$(printf '%6d s  %s' "$(($(date +%s) - began))" "$name")")
  return "$rc"
}
suite_began=$(date +%s)
print_phases() {
  ((${#phases[@]})) || return 0
  echo "phase times:"
  printf '  %s\n' "${phases[@]}"
  printf '  %6d s  %s\n' "$(($(date +%s) - suite_began))" "whole suite"
}
trap print_phases EXIT

phase "install" scripts/install-deps.sh
jobs=${VELISTRA_JOBS:-$(nproc)}

if [ "$mode" = sanitize ]; then
  build=${VELISTRA_BUILD_DIR:-build-sanitize}
  phase "sanitize configure" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELISTRA_WERROR=ON \
    -DVELISTRA_SANITIZE=ON -DVELISTRA_BENCH=OFF
  phase "sanitize build" cmake --build "$build" -j "$jobs"
  # Allocations that live until exit on purpose are suppressed by name. The
  # leak tracer crashes reading the thread storage of the web engine, which
  # is opened at run time: use_tls=0 (can only add reports, never hide one).
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
  export LSAN_OPTIONS="suppressions=$PWD/tests/sanitize/lsan.supp:print_suppressions=0:use_tls=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # The web UI's own tests run no native code.
  phase "sanitize tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -LE '^ui$'
  exit 0
fi

build=${VELISTRA_BUILD_DIR:-build}
# Line tables only: nothing in the suite reads more debug information than
# a backtrace's file and line, and full information doubles the compile time
# of the heaviest units. -DNDEBUG as RelWithDebInfo has it.
phase "configure" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELISTRA_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
phase "build" cmake --build "$build" -j "$jobs"
phase "tests" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# The Windows build: cross-compiled with mingw-w64, its tests run under Wine.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
  win_build="$build-win32"
  # No debug information: nothing under Wine reads it. The web UI as the
  # Linux build made it (the same files), not built a second time.
  phase "Windows configure" cmake -S . -B "$win_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELISTRA_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" -DVELISTRA_UI_DIST="$(cd "$build" && pwd)/src/shell/ui-dist"
  phase "Windows build" cmake --build "$win_build" -j "$jobs"
  # Every Wine test has its own prefix copy, Xvfb and wineserver: they run side by side.
  phase "Windows tests under Wine" ctest --test-dir "$win_build" --output-on-failure -j "$jobs" --timeout 600
else
  echo "Windows tests skipped: the mingw-w64 cross compiler (x86_64-w64-mingw32-g++-posix) or Wine is not installed"
fi

# A clang build under ASan and UBSan of what reads outside input: the unit
# tests of the codecs, the stores and the script language, then each fuzz
# target for a bounded time over a copy of its corpus (new inputs stay out of
# the tree). Light optimisation and line tables only keep its build short.
fuzz_seconds=${VELISTRA_FUZZ_SECONDS:-10}
clang=$(command -v clang++-16 || true)
if [ -z "$clang" ]; then
  echo "sanitized tests and fuzzing skipped: no clang++-16"
  exit 0
fi
fuzz_build="$build-fuzz"
phase "fuzz configure" env CC=clang-16 CXX="$clang" cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DVELISTRA_FUZZ=ON -DVELISTRA_WERROR=ON -DVELISTRA_BENCH=OFF -DVELISTRA_X11=OFF -DVELISTRA_GTK=OFF >/dev/null
targets=(json_reader script_parser base64 png mcp_request http_request)
unit_tests=(core/test_core storage/test_storage script/test_script)
phase "fuzz build" cmake --build "$fuzz_build" -j "$jobs" --target "${targets[@]/#/fuzz_}" "${unit_tests[@]#*/}"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
began=$(date +%s)
for t in "${unit_tests[@]}"; do
  log="$fuzz_build/${t#*/}.log"
  if "$fuzz_build/tests/$t" --gtest_brief=1 >"$log" 2>&1; then
    echo "sanitized ${t#*/}: passed"
  else
    echo "sanitized ${t#*/}: FAILED"
    tail -60 "$log"
    status=1
  fi
done
phases+=("$(printf '%6d s  %s' "$(($(date +%s) - began))" "sanitized unit tests")")
[ "$fuzz_seconds" -eq 0 ] && { echo "fuzzing skipped (VELISTRA_FUZZ_SECONDS=0)"; exit "$status"; }
began=$(date +%s)
for t in "${targets[@]}"; do
  work=$(mktemp -d "${TMPDIR:-/tmp}/velistra-fuzz-$t.XXXXXX")
  log="$fuzz_build/fuzz_$t.log"
  if "$fuzz_build/tests/fuzz/fuzz_$t" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$fuzz_build/fuzz_$t-" "$work" "tests/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz $t: ${fuzz_seconds} s, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs, no finding"
  else
    echo "fuzz $t: FINDING (input kept beside $log)"
    tail -40 "$log"
    status=1
  fi
  rm -rf "$work"
done
phases+=("$(printf '%6d s  %s' "$(($(date +%s) - began))" "fuzzing")")
exit "$status"
