#!/usr/bin/env bash
# Builds the Debian package from the tree: dist/kestrune_<version>_<arch>.deb (the version is the
# CMake project's), built in release with Debian's hardening flags, then checked with lintian,
# desktop-file-validate and appstreamcli. Installs its build tools with apt-get first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --packaging

build="$root/build/package"
dist="$root/dist"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Debian's flags with all hardening (fortify, stack protector, relro, bind now) on top of the
# release ones.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
      -DKESTRUNE_BUILD_GUI=ON -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_BENCH=OFF \
      -DKESTRUNE_REQUIRE_MAN=ON -DKESTRUNE_FAST_LINK=OFF >/dev/null
cmake --build "$build"

rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
mkdir -p "$dist"
deb=$(find "$build/cpack" -maxdepth 1 -name 'kestrune_*.deb' -print -quit)
[[ -n "$deb" ]] || { echo "cpack made no package" >&2; exit 1; }
cp "$deb" "$dist/"
deb="$dist/$(basename "$deb")"

# The checks: no lintian error or warning, a valid desktop entry and AppStream metadata.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$deb" "$check"
desktop-file-validate "$check"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$check"/usr/share/metainfo/*.metainfo.xml >/dev/null
lintian --fail-on error,warning --display-info "$deb"
echo "Built $deb"
