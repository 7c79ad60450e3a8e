#!/usr/bin/env bash
# Builds the Debian packages of this build tree into OUT_DIR, for the package checks that follow: one package per
# install component, and at the least the panel's, the command-line programs' and the Tango server's.
#
#   build_packages.sh BUILD_DIR OUT_DIR
set -euo pipefail

build_dir="$1"
debs_dir="$2"
# shellcheck source=tests/e2e/package_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_common.sh"

rm -rf "$debs_dir"
mkdir -p "$debs_dir"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$debs_dir" >"$debs_dir/cpack.log" 2>&1 ||
    fail "cpack did not build the packages (see $debs_dir/cpack.log)"
for package in lumatrol-tools lumatrol-driver lumatrol-tango; do
    deb_of "$package" >/dev/null
done
for deb in "$debs_dir"/*.deb; do
    echo "built $(basename "$deb"): $(stat -c %s "$deb") bytes"
done
