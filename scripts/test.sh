#!/usr/bin/env bash
# Builds Kestrune with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test; then
# builds the core and CLI suites with ThreadSanitizer and runs them; then fuzzes each parser for a
# short smoke run (scripts/fuzz.sh). Before any of it, scripts/check-floors.sh refuses an include
# that runs up the core's floors and scripts/check-names.sh a member without its type prefix. Any failure, race report or fuzzer finding fails the script.
# Arguments are passed to both ctest runs (e.g. -R Cli).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# The compiler cache, with paths taken relative to the tree so that another clone of it (as CI
# makes) finds what an earlier build of the same sources left.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
started=$(date +%s)
stage() { echo "== $* ($(( $(date +%s) - started )) s so far)"; }

stage "The floors of the core and the members' names"
"$root/scripts/check-floors.sh"
"$root/scripts/check-names.sh"

stage "AddressSanitizer + UndefinedBehaviorSanitizer: every suite"
build="$root/build/sanitize"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON \
      "${launcher[@]}" >/dev/null
cmake --build "$build"
(cd "$build" && ctest --output-on-failure --timeout 600 -j2 "$@")

# The GUI suites stay under AddressSanitizer only: Qt's own event queue and thread handover are
# not built with ThreadSanitizer, so TSan reports false races inside Qt for every queued signal.
# Everything below the window (the core the GUI drives) runs here, through the core and CLI
# suites.
stage "ThreadSanitizer: core and CLI suites"
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_TSAN=ON \
      -DKESTRUNE_BUILD_GUI=OFF -DKESTRUNE_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$tsan"
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/scripts/tsan.supp" \
   ctest --output-on-failure --timeout 600 -j2 "$@")

stage "Fuzz smoke: every target, 30 s each, from a copy of its seed corpus"
"$root/scripts/fuzz.sh" all 30
stage "Done"
