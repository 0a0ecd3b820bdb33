#!/usr/bin/env bash
# Fetches Debian's source package of the version of a library installed on
# this machine, for the Windows and WebAssembly builds that compile it, so
# that they read and write what the native build (which links Debian's
# library) does: unpacked into third_party/NAME (the builds' default).
#
# usage: cmake/debian-source.sh SOURCE_PACKAGE DEV_PACKAGE FALLBACK_VERSION NAME
#   e.g. cmake/debian-source.sh libarchive libarchive-dev 3.6.2-1+deb12u5 libarchive
# The version is the installed DEV_PACKAGE's, else FALLBACK_VERSION.
# apt-get source needs deb-src lines for the Debian archive and its
# security and update suites: as root, this adds them when missing.
set -euo pipefail
source_package=$1 dev_package=$2 fallback=$3 name=$4
root=$(cd "$(dirname "$0")/.." && pwd)
target=$root/third_party/$name
version=$(dpkg-query -W -f='${Version}' "$dev_package" 2>/dev/null || true)
version=${version:-$fallback}
stamp=$target/.debian-version

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
  echo "$source_package $version: already in $target"
  exit 0
fi

sources=/etc/apt/sources.list.d/ipftext-deb-src.sources
if ! apt-get source --print-uris "$source_package=$version" > /dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt-get source cannot find $source_package=$version: add deb-src lines for the Debian archive" >&2
    echo "(and its -security and -updates suites) to the apt sources, or run this as root, which adds them" >&2
    exit 1
  fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  cat > "$sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source "$source_package=$version") || exit 1
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)
rm -rf "$target"
mkdir -p "$(dirname "$target")"
mv "$unpacked" "$target"
echo "$version" > "$stamp"
echo "$source_package $version: unpacked into $target"
