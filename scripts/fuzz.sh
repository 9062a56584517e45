#!/usr/bin/env bash
# Fuzzes the core's parsers with libFuzzer (clang, AddressSanitizer, UndefinedBehaviorSanitizer).
#
#   scripts/fuzz.sh TARGET [SECONDS]   fuzz one target for SECONDS (default 60)
#   scripts/fuzz.sh all [SECONDS]      fuzz every target in turn, SECONDS each
#   scripts/fuzz.sh list               print the target names
#
# Targets are fuzz/<name>_fuzz.cpp, listed in fuzz/CMakeLists.txt. Each run starts from a fresh
# copy of the target's seed corpus fuzz/corpus/<name>/ (the tree is never written); inputs found
# on the way stay in build/fuzz/corpus/<name>/ until the next run. A crash, a leak, a time-out
# (10 s for one input) or a broken property stops the run: the input is saved as
# build/fuzz/artifacts/<name>/crash-* (replay it with build/fuzz/fuzz/fuzz_<name> FILE) and the
# script exits 1. A crash that was found becomes a seed in fuzz/corpus/<name>/ and a regression
# test in tests/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

targets() {
  sed -n 's/^kestrune_fuzz_target(\([a-z0-9_]*\).*/\1/p' "$root/fuzz/CMakeLists.txt"
}

if [[ $# -lt 1 ]]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
if [[ "$1" == list ]]; then
  targets
  exit 0
fi
seconds=${2:-60}
if [[ "$1" == all ]]; then
  mapfile -t names < <(targets)
else
  if ! targets | grep -qx "$1"; then
    echo "fuzz.sh: unknown target '$1' (scripts/fuzz.sh list)" >&2
    exit 2
  fi
  names=("$1")
fi

"$root/scripts/install-deps.sh"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_COMPILER=clang++ -DKESTRUNE_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$build" --target "${names[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# One target: fuzz it from a fresh copy of its seeds; exit 1 on a finding (its log shown).
fuzz_one() {
  local name=$1
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  if ! "$build/fuzz/fuzz_$name" "$corpus" -max_total_time="$seconds" -timeout=10 \
         -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/fuzz_$name.log"; then
    tail -n 60 "$build/fuzz_$name.log" >&2
    echo "fuzz_$name FAILED: input saved in $artifacts/" >&2
    return 1
  fi
  echo "== fuzz_$name for ${seconds}s: $(grep -E '^stat::number_of_executed_units' \
                                            "$build/fuzz_$name.log" || true)"
}

# The targets run as many at once as there are cores (one process each), so the smoke over every
# target takes SECONDS per round of cores rather than per target.
jobs_at_once=${KESTRUNE_FUZZ_JOBS:-$(nproc)}
status=0
running=0
for name in "${names[@]}"; do
  if (( running >= jobs_at_once )); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
while (( running > 0 )); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
