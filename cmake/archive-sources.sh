#!/usr/bin/env bash
# Fetches the sources that the Windows and WebAssembly builds compile for
# reading archives: Debian's libarchive, zlib and bzip2, of the versions
# installed (cmake/debian-source.sh), into third_party/.
set -euo pipefail
here=$(dirname "$0")
"$here/debian-source.sh" libarchive libarchive-dev 3.6.2-1+deb12u5 libarchive
"$here/debian-source.sh" zlib zlib1g-dev 1:1.2.13.dfsg-1 zlib
"$here/debian-source.sh" bzip2 libbz2-dev 1.0.8-5+b1 bzip2
