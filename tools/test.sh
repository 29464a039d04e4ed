#!/usr/bin/env bash
# Builds everything and runs every check: the normal build's tests (unit,
# window, end-to-end and the package's), then the Release build of the
# program, then the same tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target of fuzz/ for a bounded
# time. Any failure, sanitizer report or fuzzer finding fails the run. A
# failure of the normal tests ends the run at once; the later sections all run
# and are summed up at the end. .ci/run runs this.
#
# Environment knobs:
#   KIVOTA_FUZZ_SECONDS  seconds of fuzzing per target (default 45; 0 only
#                        replays the seed corpora)
#   KIVOTA_QUICK=1       the normal build's tests only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# ccache (used when present) shares compiled objects between the build
# folders and between clones in other folders.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fuzz_seconds=${KIVOTA_FUZZ_SECONDS:-45}
fuzz_targets=(registry_text ini_text time_text decimal bench_file)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

section() {
  printf '\n======== %s ========\n' "$*"
}

# Prints how long the section that started at $1 (from $SECONDS) took.
took() {
  local s=$((SECONDS - $1))
  printf -- '-------- %s took %dm%02ds\n' "$2" $((s / 60)) $((s % 60))
}

# The numbers of passed and of failed tests from ctest's closing summary in
# the log $1; nothing when there is no such line.
ctest_summary() {
  sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p' "$1" |
    tail -n 1
}
ctest_passed() {
  local failed total
  read -r failed total < <(ctest_summary "$1") || return 0
  echo $((total - failed))
}
ctest_failed() {
  local failed total
  read -r failed total < <(ctest_summary "$1") || return 0
  echo "$failed"
}

# ---- The normal build and its tests ------------------------------------------
section "Build and tests"
start=$SECONDS
bash tools/build.sh
rc=0
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2) 2>&1 |
  tee "$logs/main.log" || rc=$?
took "$start" "Build and tests"
((rc == 0)) || exit "$rc"
main_passed=$(ctest_passed "$logs/main.log")
[ "${KIVOTA_QUICK:-0}" = 1 ] && exit 0

# ---- The Release build ----------------------------------------------------------
# Packagers and users build Release (-O3) first, where GCC's flow-based
# warnings see more than at -O2. Only the program and its device libraries:
# the tests above already ran.
section "Release build (program and device libraries, warnings as errors)"
start=$SECONDS
release_rc=0
{ cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIVOTA_WERROR=ON \
    -DKIVOTA_BENCH=OFF >/dev/null && cmake --build build-release --target kivota6; } ||
  release_rc=$?
took "$start" "Release build"

# ---- The same tests under the sanitizers ----------------------------------------
# GCC's flow-based warnings (uninitialized use, overlapping or out-of-range
# copies) misfire on the code that the sanitizers add; the normal build above
# keeps them as errors.
section "Sanitizer build and tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
start=$SECONDS
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVOTA_SANITIZE=ON \
  -DKIVOTA_BENCH=OFF -DKIVOTA_WERROR=ON \
  "-DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds" \
  >/dev/null
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0
rc=0
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2) 2>&1 |
  tee "$logs/asan.log" || rc=$?
took "$start" "Sanitizer build and tests"
asan_rc=$rc
asan_passed=$(ctest_passed "$logs/asan.log")
asan_failed=$(ctest_failed "$logs/asan.log")

# ---- Fuzzing ---------------------------------------------------------------------
# The seed corpora in fuzz/corpus stay as committed: what the fuzzers add goes
# to build-fuzz/corpus. A finding is saved as build-fuzz/findings/<target>-*.
section "Fuzzing (${fuzz_seconds}s per target)"
start=$SECONDS
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/findings
fuzz_passed=0
fuzz_failed=()
for t in "${fuzz_targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "-- fuzz_$t"
  rc=0
  # To libFuzzer a time limit of 0 means none: 0 here replays the corpora only.
  limit=(-max_total_time="$fuzz_seconds")
  ((fuzz_seconds > 0)) || limit=(-runs=0)
  "build-fuzz/fuzz_$t" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
    -dict="fuzz/$t.dict" -artifact_prefix="build-fuzz/findings/$t-" -print_final_stats=1 \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$logs/fuzz_$t.log" 2>&1 || rc=$?
  if ((rc == 0)); then
    grep -E '^(Done|stat::number_of_executed_units)' "$logs/fuzz_$t.log" || true
    fuzz_passed=$((fuzz_passed + 1))
  else
    tail -n 60 "$logs/fuzz_$t.log"
    echo "fuzz_$t FAILED (exit $rc); reproducer: $(ls -t build-fuzz/findings/"$t"-* 2>/dev/null | head -n 1)"
    fuzz_failed+=("$t")
  fi
done
took "$start" "Fuzzing"

section "Summary"
((release_rc == 0)) && echo "Release build: passed" || echo "Release build: FAILED (exit $release_rc)"
echo "tests: ${main_passed:-?} passed, 0 failed;" \
  "under sanitizers: ${asan_passed:-?} passed, ${asan_failed:-?} failed;" \
  "fuzz targets: $fuzz_passed without findings, ${#fuzz_failed[@]} with findings${fuzz_failed[*]:+ (${fuzz_failed[*]})}"
# The plain count only when ctest's own summary agrees with its exit status.
if [ -n "$main_passed" ] && [ -n "$asan_passed" ] && [ -n "$asan_failed" ] &&
  { ((asan_rc == 0 && asan_failed == 0)) || ((asan_rc != 0 && asan_failed > 0)); }; then
  echo "$((main_passed + asan_passed + fuzz_passed)) passed, $((asan_failed + ${#fuzz_failed[@]})) failed"
fi
((release_rc == 0 && asan_rc == 0 && ${#fuzz_failed[@]} == 0))
