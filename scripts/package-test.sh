#!/usr/bin/env bash
# Checks the Debian package as a user gets it: builds it with scripts/package.sh (or takes the
# .deb given as the argument), makes a fresh Debian 12 root with mmdebstrap from apt's configured
# mirror, installs the package there with apt (which pulls its dependencies), and in that root
# runs kestrune-cli --version and --help, finds its manual page, completes "kestrune-cli se" with
# bash-completion, verifies the lab service's unit with systemd-analyze, and starts the desktop
# program from its menu entry under Xvfb until its window shows. The root is thrown away at the
# end. Prints how long it took.
set -euo pipefail

# Inside the fresh root (run by mmdebstrap's customize hook): the checks themselves.
if [[ "${1:-}" == "--inside" ]]; then
  readonly kWindowWaitSeconds=60
  fail() { echo "package-test: FAIL: $*" >&2; exit 1; }
  step() { echo "package-test: $*"; }
  export HOME=/root LANG=C.UTF-8
  unset XDG_CONFIG_HOME

  step "kestrune-cli --version"
  version=$(kestrune-cli --version) || fail "kestrune-cli --version exited $?"
  [[ "$version" == "kestrune-cli $2" ]] || fail "kestrune-cli --version printed '$version'"
  step "kestrune-cli --help"
  kestrune-cli --help | grep -q '^  kestrune-cli send idm' || fail "kestrune-cli --help lists no send idm"
  step "man -w kestrune-cli"
  page=$(man -w kestrune-cli) || fail "no manual page for kestrune-cli"
  [[ "$page" == /usr/share/man/man1/kestrune-cli.1.gz ]] || fail "manual page at '$page'"
  man -w kestrune >/dev/null || fail "no manual page for kestrune"
  step "bash completion of 'kestrune-cli se<Tab>'"
  # bash-completion finds the function by the command's name, as an interactive shell does.
  completion=$(bash -c '
    . /usr/share/bash-completion/bash_completion
    __load_completion kestrune-cli || exit 1
    function=$(complete -p kestrune-cli | sed -n "s/.*-F \([^ ]*\).*/\1/p")
    COMP_WORDS=(kestrune-cli se); COMP_CWORD=1; COMP_LINE="kestrune-cli se"; COMP_POINT=${#COMP_LINE}
    "$function" kestrune-cli se kestrune-cli
    echo "${COMPREPLY[*]}"') || fail "bash-completion has no completion for kestrune-cli"
  [[ "$completion" == "send serve" ]] || fail "'kestrune-cli se<Tab>' completed to '$completion'"

  step "systemd-analyze verify kestrune-lab.service"
  unit=/usr/lib/systemd/system/kestrune-lab.service
  [[ -f "$unit" ]] || fail "no $unit"
  systemd-analyze verify "$unit" || fail "systemd-analyze verify found problems in $unit"
  [[ $(systemctl is-enabled kestrune-lab.service 2>/dev/null || true) == disabled ]] \
    || fail "kestrune-lab.service is enabled on install"

  step "kestrune from its menu entry under Xvfb"
  desktop=/usr/share/applications/org.kestrune.Kestrune.desktop
  command=$(sed -n 's/^Exec=//p' "$desktop")
  [[ "$command" == "kestrune --user-config" ]] || fail "the menu entry runs '$command'"
  cat > /tmp/on-display.sh <<INNER
set -u
$command &
pid=\$!
for ((i = 0; i < $kWindowWaitSeconds * 10; ++i)); do
  if xdotool search --onlyvisible --name '^Kestrune\$' >/dev/null 2>&1; then
    kill \$pid; wait \$pid; exit 0
  fi
  kill -0 \$pid 2>/dev/null || { echo "kestrune ended before its window showed" >&2; exit 1; }
  sleep 0.1
done
echo "no window within $kWindowWaitSeconds s" >&2
kill \$pid
exit 1
INNER
  xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" bash /tmp/on-display.sh \
    || fail "the window of kestrune did not show"
  [[ -s /root/.config/kestrune/Setting.xml ]] || fail "no Setting.xml in ~/.config/kestrune"
  [[ $(stat -c %a /root/.config/kestrune) == 700 ]] || fail "~/.config/kestrune is not mode 700"
  [[ ! -e /Setting.xml && ! -e /root/Setting.xml ]] || fail "Setting.xml left outside ~/.config/kestrune"
  step "all checks passed"
  exit 0
fi

root=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)
"$root/scripts/install-deps.sh" --packaging mmdebstrap
if [[ $# -ge 1 ]]; then
  deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  "$root/scripts/package.sh"
  deb=$(ls -t "$root"/dist/kestrune_*.deb | head -n1)
fi
[[ -f "$deb" ]] || { echo "package-test: no package '$deb'" >&2; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
built=$(date +%s)

# The mirror apt is configured with (deb822 sources first, then the one-line format).
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null \
           | grep -v security | head -n1 || true)
if [[ -z "$mirror" ]]; then
  mirror=$(grep -hs '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
             | awk '{ for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
             | grep -v security | head -n1 || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}
echo "package-test: making a Debian 12 root from $mirror"

# The root lives only while mmdebstrap runs (the null output format keeps nothing); the hooks
# install the package with apt, as a user would, and run the checks above inside it. Setting up
# the root downloads from the mirror: its own words are kept in a log, shown when it fails, and a
# failure is tried once more, so a mirror's hiccup does not fail the check.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
make_root() {
  mmdebstrap --mode=root --variant=apt \
    --include=man-db,bash-completion,xvfb,xauth,xdotool,systemd \
    --customize-hook="copy-in $deb /tmp" \
    --customize-hook="copy-in $0 /tmp" \
    --customize-hook="chroot \"\$1\" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        /tmp/$(basename "$deb") >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; exit 1; }'" \
    --customize-hook="chroot \"\$1\" bash /tmp/$(basename "$0") --inside $version" \
    bookworm /dev/null "deb $mirror bookworm main" >"$log" 2>&1
}
if ! make_root; then
  echo "package-test: the fresh root failed; mmdebstrap said:" >&2
  tail -n 40 "$log" >&2
  # A failing check inside the root is final; only a failure before it is worth a second try.
  if grep -q '^package-test: FAIL' "$log"; then
    exit 1
  fi
  echo "package-test: trying once more in 10 s" >&2
  sleep 10
  if ! make_root; then
    echo "package-test: the fresh root failed again; mmdebstrap said:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
fi
grep '^package-test:' "$log" || true

finished=$(date +%s)
echo "package-test: passed in $((finished - started)) s (package build $((built - started)) s," \
     "root and checks $((finished - built)) s)"
