#!/usr/bin/env bash
# Cross-builds the panel and lumatrolctl for 64-bit Windows with Debian's MinGW-w64, and packs them with NSIS.
#
#   scripts/build-windows.sh [DIR]      (default: build-windows/ in the checkout)
#
# Debian ships no Qt for MinGW, so the first run builds Qt 5 (qtbase, qtserialport) and Qwt from Debian's own
# source packages into a toolchain cache, LUMATROL_WINDOWS_CACHE (default ~/.cache/lumatrol/windows-toolchain),
# and later runs reuse it. Leaves DIR/dist/ (the programs with the DLLs and plugins they need) and
# DIR/lumatrol-VERSION-win64.exe, the installer. Needs root for apt-get the first time.
#
# --toolchain-only builds the cache and stops.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/windows-toolchain.sh
source "$repo/scripts/windows-toolchain.sh"

toolchain_only=false
if [ "${1:-}" = --toolchain-only ]; then
    toolchain_only=true
    shift
fi
out_dir="${1:-$repo/build-windows}"
case "$out_dir" in
/*) ;;
*) out_dir="$PWD/$out_dir" ;;
esac

install_cross_packages
build_toolchain
use_posix_mingw
$toolchain_only && exit 0

say "configuring the Windows build in $out_dir"
cmake -S "$repo" -B "$out_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/scripts/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$qt_prefix;$qwt_prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$repo/tests/windows/run-under-wine.sh" -DLUMATROL_BUILD_BENCHMARKS=OFF
cmake --build "$out_dir" --parallel "$(nproc)"
# What windeployqt would gather, as the installer installs it (packaging/windows/).
rm -rf "$out_dir/dist"
cmake --install "$out_dir" --prefix "$out_dir/dist" >/dev/null
say "packing the installer"
(cd "$out_dir" && cpack -G NSIS -C Release >/dev/null)
say "installer: $(ls "$out_dir"/lumatrol-*-win64.exe)"
