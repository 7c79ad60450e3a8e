#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds into build/. Safe to run again: a
# second run installs nothing and rebuilds only what changed. Works on Debian 13 and Debian 12: where a package's
# name differs between releases, the name is chosen by what this machine's apt offers.
#
#   scripts/setup.sh          everything the tests use, and the whole tree (the test command runs this)
#   scripts/setup.sh --demo   only what the panel and the simulator need, and only those two (the demo runs this)
#
# BUILD_DIR=dir overrides the build directory (default: build/ in the checkout); CMAKE_BUILD_PARALLEL_LEVEL=n the
# number of compile jobs (default: one per processor).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"

demo_only=0
case "${1:-}" in
"") ;;
--demo) demo_only=1 ;;
*) die "unknown option '$1' (scripts/setup.sh [--demo])" ;;
esac


if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    as_root=(no_root)
fi
no_root() { die "packages to install and no sudo: run this script as root"; }
apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# Names are chosen from apt's package lists, and the package test resolves the .debs' dependencies against them:
# fetch them first where there are none.
lists_fetched=0
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    say "fetching apt's package lists"
    apt_get update
    lists_fetched=1
fi

# The major version of the clang that apt offers: Debian's "clang" depends on clang-19 on Debian 13.
clang_version() {
    apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | sed -n 1p
}
# The names apt can install, out of those given, in one question to apt (one each would take seconds).
declare -A installable=()
learn_installable() {
    local name="" line
    while IFS= read -r line; do
        case "$line" in
        [!\ ]*:) name="${line%:}" ;;
        *"Candidate: (none)"*) ;;
        *Candidate:*) installable[$name]=1 ;;
        esac
    done < <(apt-cache policy "$@" 2>/dev/null)
}
# The first name of "a|b|..." that apt can install.
offered() {
    local name
    local -a names
    IFS='|' read -r -a names <<<"$1"
    for name in "${names[@]}"; do
        if [ -n "${installable[$name]:-}" ]; then
            echo "$name"
            return
        fi
    done
    die "apt offers none of: ${names[*]} (is apt's package list up to date? apt-get update)"
}

# The panel and the simulator: the build, and what the window needs to look right.
demo_packages=(
    build-essential cmake ninja-build qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
    # the panel's trend window draws with Qwt
    libqwt-qt5-dev
    # Arial-metric text that the panel asks for, so the fixed layout's captions fit
    fonts-liberation2
)

# Everything else the tests use. New test packages go here; a name that differs between releases is given as
# "first|second": the first that apt offers is installed.
test_packages=(
    # lumatrol-tango, the unit as a Tango device (cppTango, found through pkg-config), and its tests' Tango client
    # (PyTango)
    libtango-dev pkgconf python3-tango
    # the manual pages are written from each program's --help by a Python script
    python3
    # end-to-end test and screenshots in a virtual X server
    xvfb xdotool x11-utils imagemagick python3-pil fonts-dejavu-core
    # sanitizer and fuzzing build (clang's runtime: a version-free name where the release has one), memory checks
    clang "libclang-rt-dev|libclang-rt-$(clang_version)-dev" valgrind
    # .deb packages with computed dependencies (CPack asks file(1) what each installed file is); the package test
    # checks them with lintian, renders their manual pages with man, verifies the hub's service file with
    # systemd-analyze (from systemd, not started by installing it in a container or a chroot) and completes
    # command lines with bash-completion's functions
    dpkg-dev file lintian man-db systemd bash-completion
    # systemd.pc, which says where this release puts packaged service files (Debian 12 ships it in systemd)
    "systemd-dev|systemd"
    # the test command runs the tests in a network namespace of their own and brings its loopback up with ip
    iproute2
    # style check of the sources and scripts
    clang-format shellcheck git
    # the recording tests write to a real InfluxDB 1.x, started on a loopback address of their own
    influxdb
    # JSON lines records read back as a lab's analysis reads them
    python3-pandas
    # the lumatrol Python module's tests (Debian's pytest under /usr/bin/python3), and its serial links
    python3-pytest python3-serial
    # the monitoring definitions' tests load them into the real Icinga 2 and Nagios 4, each started by the test
    icinga2-bin nagios4-core
    # the Tango device's tests in a real Tango database (MariaDB and DataBaseds, started by the test on loopback
    # with a data directory of its own), and a facility's GUI toolkit reading it
    mariadb-server tango-db python3-taurus
)

wanted=("${demo_packages[@]}")
if ((!demo_only)); then
    wanted+=("${test_packages[@]}")
fi
all_names=()
for choice in "${wanted[@]}"; do
    IFS='|' read -r -a names <<<"$choice"
    all_names+=("${names[@]}")
done
learn_installable "${all_names[@]}"
missing=()
for choice in "${wanted[@]}"; do
    package="$(offered "$choice")"
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done

if ((${#missing[@]})); then
    say "installing: ${missing[*]}"
    ((lists_fetched)) || apt_get update
    # The tests start the services they use themselves, on loopback: while installing, a policy-rc.d keeps the
    # packages' own services (Icinga 2, Nagios, InfluxDB, MariaDB, the Tango database) from starting, where the
    # system has no policy of its own.
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
        "${as_root[@]}" chmod 755 "$policy"
        trap '"${as_root[@]}" rm -f "$policy"' EXIT
    fi
    # tango-db would ask for a database server to set itself up in; the tests set up their own.
    if [[ " ${missing[*]} " == *" tango-db "* ]]; then
        echo "tango-db tango-db/dbconfig-install boolean false" | "${as_root[@]}" debconf-set-selections
    fi
    apt_get install -y --no-install-recommends "${missing[@]}"
    # The tests start influxd themselves, on loopback. Where installing the package also started it as a
    # system service, listening on every interface, that service is stopped and disabled again.
    if [[ " ${missing[*]} " == *" influxdb "* ]] && command -v systemctl >/dev/null &&
        systemctl is-active --quiet influxdb 2>/dev/null; then
        "${as_root[@]}" systemctl disable --now influxdb
    fi
fi

# Under sudo the build belongs to the operator, not to root, so later builds work without sudo.
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cache="$build_dir/CMakeCache.txt"
if ((demo_only)); then
    # A first configuration for the demo leaves out the tests and benchmarks, whose packages are not installed;
    # a tree configured before is kept as it is, and configured again when packages came in.
    if [ ! -f "$cache" ]; then
        as_operator cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DBUILD_TESTING=OFF -DLUMATROL_BUILD_BENCHMARKS=OFF
    elif ((${#missing[@]})); then
        as_operator cmake "$build_dir"
    fi
    as_operator cmake --build "$build_dir" --parallel "$jobs" --target lumatrol-driver lumatrol-sim
else
    # Every part, tests and benchmarks included; the configuration stops if any part's packages are missing.
    whole_tree=(-DBUILD_TESTING=ON -DLUMATROL_BUILD_BENCHMARKS=ON -DLUMATROL_REQUIRE_ALL=ON)
    if [ ! -f "$cache" ]; then
        as_operator cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${whole_tree[@]}"
    elif ((${#missing[@]})) || ! grep -q '^LUMATROL_REQUIRE_ALL:BOOL=ON$' "$cache" ||
        ! grep -q '^BUILD_TESTING:BOOL=ON$' "$cache" || ! grep -q '^LUMATROL_BUILD_BENCHMARKS:BOOL=ON$' "$cache"; then
        as_operator cmake "$build_dir" "${whole_tree[@]}"
    fi
    as_operator cmake --build "$build_dir" --parallel "$jobs"
fi
say "built into $build_dir"
