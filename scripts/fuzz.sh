#!/usr/bin/env bash
# Fuzzes one reader of outside bytes with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer (see fuzz/README.md).
#
#   scripts/fuzz.sh --list            the targets, one a line
#   scripts/fuzz.sh TARGET SECONDS    installs what is missing, builds the targets into
#                                     ./build-fuzz, runs TARGET for SECONDS on a copy of its
#                                     seed corpus; exits non-zero on any crash, leak, time-out or
#                                     sanitizer report, printing the reproducer's path
#
# The work folder build-fuzz/work/TARGET keeps the run's corpus, log and reproducers until the
# next run of the same target.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"

targets() {
  local source
  for source in "$root"/fuzz/fuzz_*.cpp; do
    basename "$source" .cpp
  done
}

usage() {
  echo "usage: $0 --list | TARGET SECONDS" >&2
  exit 2
}

if [ "$#" -eq 1 ] && [ "$1" = "--list" ]; then
  targets
  exit 0
fi
[ "$#" -eq 2 ] || usage
target="$1"
seconds="$2"
known=$(targets)
grep -qx -- "$target" <<<"$known" || { echo "Unknown fuzz target: $target" >&2; usage; }
[[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || usage

"$here/install-deps.sh" --with-tests --with-fuzz

build="$root/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTESSALUNE_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j"$jobs"

work="$build/work/$target"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
python3 "$root/fuzz/make_corpus.py" "$work/seeds" >/dev/null
cp "$work/seeds/$target"/* "$work/corpus/"

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix="$work/artifacts/")
if [ -f "$root/fuzz/$target.dict" ]; then
  options+=(-dict="$root/fuzz/$target.dict")
fi

# Reports are fatal, leaks included; a leak inside the system's own libraries is suppressed
# by name in fuzz/lsan.supp, nothing of ours.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer-14 || true)}"

log="$work/fuzz.log"
echo "Fuzzing $target for ${seconds}s (log: $log)"
status=0
"$build/fuzz/$target" "${options[@]}" "$work/corpus" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::number_of_executed_units|^stat::peak_rss_mb' "$log" || true

# libFuzzer also keeps the slowest input as slow-unit-*: only a note (a starved machine makes
# them too); an input over the time limit ends the run as a timeout-* reproducer.
for file in $(find "$work/artifacts" -type f -name 'slow-unit-*' | sort); do
  echo "Slowest input (not a fault): $file"
done
reproducers=$(find "$work/artifacts" -type f ! -name 'slow-unit-*' | sort)
if [ "$status" -ne 0 ] || [ -n "$reproducers" ]; then
  tail -n 60 "$log" >&2
  echo "$target: fuzzing found a fault (exit $status)." >&2
  for file in $reproducers; do
    echo "Reproducer: $file" >&2
  done
  exit 1
fi
echo "$target: no report."
