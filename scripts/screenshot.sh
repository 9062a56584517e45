#!/usr/bin/env bash
# Takes the README's pictures of the main window: builds the desktop program (release), runs it
# on a virtual X display in an empty scratch folder (so it starts from the built-in settings),
# and saves the IDM layout and the HTTP Server layout as docs/screenshot-idm.png and
# docs/screenshot-http.png. An argument names another folder for the pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# How long the window may take to appear, and the pause that lets it paint after a change.
readonly kWindowWaitSeconds=30
readonly kPaintPauseSeconds=1

if [[ "${1:-}" == "--on-display" ]]; then
  # Second stage, inside xvfb-run: drive the program and grab its window.
  program=$2
  out=$3
  work=$(mktemp -d)
  pid=
  cleanup() {
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
  }
  trap cleanup EXIT
  (cd "$work" && QT_QPA_PLATFORM=xcb exec "$program") &
  pid=$!

  window=
  for ((i = 0; i < kWindowWaitSeconds * 10; ++i)); do
    window=$(xdotool search --onlyvisible --name '^Kestrune$' 2>/dev/null | head -n1 || true)
    [[ -n "$window" ]] && break
    kill -0 "$pid" 2>/dev/null || { echo "The program ended before its window showed." >&2; exit 1; }
    sleep 0.1
  done
  [[ -n "$window" ]] || { echo "No window within ${kWindowWaitSeconds} s." >&2; exit 1; }
  xdotool windowfocus --sync "$window"
  sleep "$kPaintPauseSeconds"
  import -window "$window" "$out/screenshot-idm.png"

  # The window opens with the Exit button focused; three Tabs reach the device-type list (past
  # the log list and Clear), and End chooses its last entry, "HTTP Server", as a user would.
  xdotool key --clearmodifiers Tab Tab Tab End
  sleep "$kPaintPauseSeconds"
  import -window "$window" "$out/screenshot-http.png"

  xdotool key Escape # closes the window (it saves into the scratch folder)
  wait "$pid" || true
  pid=
  exit 0
fi

out=$(mkdir -p "${1:-$root/docs}" && cd "${1:-$root/docs}" && pwd)
"$root/scripts/install-deps.sh" xvfb xauth xdotool imagemagick
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_BUILD_TESTS=OFF \
      >/dev/null
cmake --build "$build" --target kestrune
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
  "$0" --on-display "$build/app/kestrune" "$out"
echo "Saved $out/screenshot-idm.png and $out/screenshot-http.png"
