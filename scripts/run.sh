#!/usr/bin/env bash
# Builds Kestrune (release) and launches the desktop program in the current folder, where it
# keeps Setting.xml. Arguments go to the program (--user-config, --workdir DIR; see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DKESTRUNE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release"
if [[ -x "$root/build/release/app/kestrune" ]]; then
  exec "$root/build/release/app/kestrune" "$@"
fi
echo "The desktop program is not built yet; the headless front end is:"
exec "$root/build/release/kestrune-cli" --help
