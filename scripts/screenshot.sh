#!/usr/bin/env bash
# Takes the README's pictures of the main window: builds the desktop program (release), runs it
# on a virtual X display in an empty scratch folder (so it starts from the built-in settings),
# and saves the IDM layout and the HTTP Server layout as docs/screenshot-idm.png and
# docs/screenshot-http.png, and the VMS 클라이언트 window with three clients of the NewSol bell as
# docs/screenshot-clients.png. An argument names another folder for the pictures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# How long the window may take to appear, and the pause that lets it paint after a change.
readonly kWindowWaitSeconds=30
readonly kPaintPauseSeconds=1
# The NewSol bell's port in the built-in settings.
readonly kNewSolPort=33000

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

  # NEWSOL-COM is the list's third entry. From the list, Shift+Tab goes back past Clear and the
  # log list to Stop and Start (shown in this layout); Space presses Start.
  xdotool key --clearmodifiers Home Down Down
  sleep "$kPaintPauseSeconds"
  xdotool key --clearmodifiers shift+Tab shift+Tab shift+Tab shift+Tab space
  sleep "$kPaintPauseSeconds"
  # Three VMS clients; the first two announce a talk to cameras 5 and 12 (the event frame's
  # layout with the talk-connect type).
  exec 5<>"/dev/tcp/127.0.0.1/$kNewSolPort" 6<>"/dev/tcp/127.0.0.1/$kNewSolPort" \
       7<>"/dev/tcp/127.0.0.1/$kNewSolPort"
  talk='\x7e\xf4\xf2\xe9\x00\x11\x06admin\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
  printf "$talk"'\x05\x7e' >&5
  printf "$talk"'\x0c\x7e' >&6
  # The context menu (Menu key) with its sixth entry, "VMS 클라이언트...".
  xdotool key --clearmodifiers Menu
  sleep "$kPaintPauseSeconds"
  xdotool key --clearmodifiers Down Down Down Down Down Down Return
  clients=
  for ((i = 0; i < kWindowWaitSeconds * 10; ++i)); do
    clients=$(xdotool search --onlyvisible --name '^VMS 클라이언트$' 2>/dev/null | head -n1 || true)
    [[ -n "$clients" ]] && break
    sleep 0.1
  done
  [[ -n "$clients" ]] || { echo "No client window within ${kWindowWaitSeconds} s." >&2; exit 1; }
  sleep "$kPaintPauseSeconds"
  import -window "$clients" "$out/screenshot-clients.png"
  exec 5>&- 6>&- 7>&-

  xdotool windowfocus --sync "$window"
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
echo "Saved $out/screenshot-idm.png, $out/screenshot-http.png and $out/screenshot-clients.png"
