#!/usr/bin/env bash
# Fetches the source of libdeflate that the Windows and WebAssembly builds
# compile, so that they write the same deflate bytes as the native build,
# which links Debian's libdeflate: Debian's own source package of the same
# version, unpacked into third_party/libdeflate (the builds' default).
#
# usage: cmake/libdeflate-source.sh [VERSION]
# VERSION is a Debian version of the package; the default is the version of
# the installed libdeflate-dev, else 1.14-1 (Debian 12's). apt-get source
# needs a deb-src line for the Debian archive: as root, this adds one when
# the machine has none.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$root/third_party/libdeflate
version=${1:-$(dpkg-query -W -f='${Version}' libdeflate-dev 2>/dev/null || true)}
version=${version:-1.14-1}
upstream=${version%-*}

if [ -f "$target/libdeflate.h" ] && grep -q "LIBDEFLATE_VERSION_STRING[[:space:]]*\"$upstream\"" "$target/libdeflate.h"; then
  echo "libdeflate $upstream: already in $target"
  exit 0
fi

if ! apt-get source --print-uris "libdeflate=$version" > /dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt-get source cannot find libdeflate=$version: add a deb-src line for the Debian archive" >&2
    echo "to the apt sources (or run this as root, which adds one), then apt-get update" >&2
    exit 1
  fi
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  cat > /etc/apt/sources.list.d/ipftext-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source "libdeflate=$version") || exit 1
rm -rf "$target"
mkdir -p "$(dirname "$target")"
mv "$work/libdeflate-$upstream" "$target"
echo "libdeflate $upstream: unpacked into $target"
