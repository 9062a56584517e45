#!/usr/bin/env bash
# Installs the Debian packages Kestrune builds and runs with. Idempotent: when everything is
# already there it asks apt nothing and prints nothing.
set -euo pipefail

packages=(build-essential cmake pkg-config ninja-build
          qt6-base-dev qt6-qpa-plugins libgl-dev
          libpugixml-dev libssl-dev libgtest-dev libcli11-dev
          openssl apache2 nginx curl
          fonts-nanum)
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
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
