#!/usr/bin/env bash
# Builds the Debian package: a Release build of the two programs in build-release/ (not the tests),
# CPack's DEB generator into dist/albumora_<version>_amd64.deb with the dependencies dpkg-shlibdeps
# finds in the binaries, then checks what it wrote: desktop-file-validate on the desktop entry,
# appstreamcli on the metadata, lintian on the package. Install it with
#   sudo apt install ./dist/albumora_*.deb
# ALBUMORA_PACKAGE_BUILD_DIR=DIR builds in another folder than build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${ALBUMORA_PACKAGE_BUILD_DIR:-build-release}"
export DEBIAN_FRONTEND=noninteractive

# The project's build dependencies, and the tools that make and check a package (dpkg-dev has
# dpkg-shlibdeps). As root (CI, a fresh machine) what is missing is installed; otherwise named.
tools=(dpkg-dev lintian desktop-file-utils appstream)
if [ "$(id -u)" = 0 ]; then
  bash scripts/install-deps.sh
  missing=()
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
else
  for cmd in dpkg-shlibdeps lintian desktop-file-validate appstreamcli; do
    command -v "$cmd" >/dev/null ||
      { echo "package.sh: $cmd is missing: sudo apt-get install ${tools[*]}" >&2; exit 1; }
  done
fi

# Debian's hardening flags (stack protector, fortified calls, read-only relocations, bind now);
# no -g, as the package carries stripped programs, and Release's own optimisation level.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
strip_g() { sed -e 's/\(^\| \)-g\( \|$\)/ /g; s/\(^\| \)-O2\( \|$\)/ /g' <<<"$1"; }
cflags="$(strip_g "$CPPFLAGS $CFLAGS")"
cxxflags="$(strip_g "$CPPFLAGS $CXXFLAGS")"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Installing (and so cpack) must not build everything first: only the two programs are built.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DALBUMORA_GUI=ON \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
  "${launcher[@]}"
cmake --build "$build" -j"$(nproc)" --target albumora-cli albumora

mkdir -p dist
rm -f dist/albumora_*.deb
(cd "$build" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$root/dist")
deb="$(ls dist/albumora_*_amd64.deb)"

# What the package installs, checked as installed.
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked"/usr/share/applications/albumora.desktop
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

# lintian: no error and no warning. None remains today; a new warning fails here until it is
# fixed, or suppressed (--suppress-tags TAG) with its one-line reason beside this comment.
# Info only, left as is: binary-has-unneeded-section .comment (CPack strips with plain `strip`).
lintian --allow-root --fail-on error,warning --display-info "$deb"

echo "== $deb =="
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends Installed-Size
