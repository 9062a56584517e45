#!/usr/bin/env bash
# Installs the Debian packages Kestrune builds and runs with. Idempotent: when everything is
# already there it asks apt nothing and prints nothing.
#   install-deps.sh [--packaging] [PACKAGE...]
# --packaging adds the tools that build and check the Debian package; further arguments name
# more packages a script needs.
set -euo pipefail

packages=(build-essential cmake pkg-config ninja-build
          qt6-base-dev qt6-qpa-plugins libgl-dev
          libpugixml-dev libssl-dev libgtest-dev libcli11-dev libyaml-cpp-dev nlohmann-json3-dev
          clang libclang-rt-14-dev ccache mold
          openssl apache2 nginx curl
          libpcap0.8-dev tshark
          libcpp-httplib-dev libsystemd-dev prometheus
          chromium chromium-driver python3-selenium python3-jsonschema python3-yaml
          fonts-nanum fonts-nanum-coding)
# The package build: manual pages, dependencies from the binaries, and the checks.
packaging_packages=(scdoc gzip dpkg-dev file lintian desktop-file-utils appstream)
if [[ "${1:-}" == "--packaging" ]]; then
  shift
  packages+=("${packaging_packages[@]}")
fi
packages+=("$@")

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
# A network step: run it, and when it fails show what apt said and try once more after a pause,
# so a mirror's hiccup does not fail the whole run.
network_step() {
  local output
  if output=$("$@" 2>&1); then
    return 0
  fi
  echo "install-deps: '$*' failed; apt said:" >&2
  echo "$output" | tail -n 30 >&2
  echo "install-deps: trying once more in 10 s" >&2
  sleep 10
  if output=$("$@" 2>&1); then
    return 0
  fi
  echo "install-deps: '$*' failed again; apt said:" >&2
  echo "$output" | tail -n 30 >&2
  return 1
}

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether to install its capture helper setuid; Kestrune captures its own sockets and
# needs no capture privilege.
echo "wireshark-common wireshark-common/install-setuid boolean false" | debconf-set-selections
network_step apt-get update -qq
network_step apt-get install -y -qq --no-install-recommends "${missing[@]}"
