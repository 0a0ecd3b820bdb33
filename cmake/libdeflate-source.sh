#!/usr/bin/env bash
# Fetches the source of libdeflate that the Windows and WebAssembly builds
# compile, so that they write the same deflate bytes as the native build,
# which links Debian's libdeflate: Debian's own source package of the
# installed version (else 1.14-1, Debian 12's), unpacked into
# third_party/libdeflate (cmake/debian-source.sh does the fetching).
set -euo pipefail
exec "$(dirname "$0")/debian-source.sh" libdeflate libdeflate-dev 1.14-1 libdeflate
