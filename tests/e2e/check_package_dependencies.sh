#!/usr/bin/env bash
# Installs the packages as apt would on a machine where nothing is installed yet, without installing anything:
# apt resolves them against this machine's package lists with an empty dpkg status, Recommends included as apt
# installs them by default, and prints what it would install.
#   - lumatrol-tools alone (a headless hub server) resolves and brings no GUI library and no font;
#   - lumatrol-driver alone (a desk with the panel) brings lumatrol-tools along, and neither of them the Tango
#     libraries;
#   - lumatrol-tango alone (a Tango server) brings the Tango libraries and no GUI library;
#   - every package at once resolves.
#
#   check_package_dependencies.sh DEBS_DIR SCRATCH_DIR
set -euo pipefail

debs_dir="$1"
scratch="$2"
# shellcheck source=tests/e2e/package_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_common.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
: >"$scratch/empty-status"

# A package known from the lists has a file to download; one known only as installed has none.
[[ "$(apt-cache show qtbase5-dev 2>/dev/null)" == *$'\nFilename: '* ]] ||
    fail "apt knows no qtbase5-dev: its package lists are missing (apt-get update, or scripts/setup.sh)"
# Library packages by the names this release gives them (libqt5widgets5 on Debian 12, libqt5widgets5t64 on 13).
qt_widgets="$(library_package 'libQt5Widgets.so.5')"
tango_library="$(library_package 'libtango.so.[0-9]*')"

# What apt would install for the given arguments, one package a line; every .deb here is available to it, but
# only those named are asked for.
would_install() {
    local name="$1"
    shift
    local sources=()
    for deb in "$debs_dir"/*.deb; do
        sources+=(--with-source "$deb")
    done
    apt-get install --simulate -o Dir::State::status="$scratch/empty-status" "${sources[@]}" "$@" \
        >"$scratch/$name.log" 2>&1 || fail "apt cannot install $* (see $scratch/$name.log)"
    awk '$1 == "Inst" { print $2 }' "$scratch/$name.log" | sort >"$scratch/$name.txt"
    echo "$name: apt would install $(wc -l <"$scratch/$name.txt") packages"
}

would_install headless lumatrol-tools
grep -qx lumatrol-tools "$scratch/headless.txt" || fail "apt would not install lumatrol-tools"
gui_packages='libqt5(gui|widgets|opengl|svg|quick|wayland.*)5(t64)?|libx11-6|libxcb.*|libgl1.*|libglx.*|libegl.*'
gui_packages+='|libopengl.*|libwayland.*|fontconfig.*|libfontconfig.*|fonts-.*'
gui="$(grep -E "^($gui_packages)$" "$scratch/headless.txt" || true)"
[ -z "$gui" ] || fail "a headless install of lumatrol-tools brings GUI libraries or fonts: $(echo "$gui" | xargs)"
echo "headless: Qt libraries $(grep '^libqt5' "$scratch/headless.txt" | xargs), no GUI library, no font"

would_install desk lumatrol-driver
for package in lumatrol-driver lumatrol-tools fonts-liberation2 "$qt_widgets"; do
    grep -qx "$package" "$scratch/desk.txt" || fail "installing lumatrol-driver would not bring $package"
done
echo "desk: lumatrol-driver brings lumatrol-tools and fonts-liberation2 along"
tango_packages='libtango.*|liblog4tango.*|libomni.*|libcos4.*|libzmq.*'
tango="$(grep -hE "^($tango_packages)$" "$scratch/headless.txt" "$scratch/desk.txt" || true)"
[ -z "$tango" ] || fail "lumatrol-tools or lumatrol-driver brings the Tango libraries: $(echo "$tango" | xargs)"

would_install tango_server lumatrol-tango
grep -qx "$tango_library" "$scratch/tango_server.txt" ||
    fail "installing lumatrol-tango would not bring $tango_library"
gui="$(grep -E "^($gui_packages)$" "$scratch/tango_server.txt" || true)"
[ -z "$gui" ] || fail "lumatrol-tango brings GUI libraries or fonts: $(echo "$gui" | xargs)"
echo "tango_server: lumatrol-tango brings $tango_library and no GUI library"

mapfile -t all < <(for deb in "$debs_dir"/*.deb; do dpkg-deb -f "$deb" Package; done)
would_install all "${all[@]}"
echo "all of ${all[*]}: dependencies resolve"
