#!/usr/bin/env bash
# Installs the Debian packages that the build, the demo and the tests use (only those missing), then configures
# and builds the panel and the simulator into build/. Safe to run again: a second run installs nothing and
# rebuilds only what changed.
#
# BUILD_DIR=dir overrides the build directory (default: build/ in the checkout); CMAKE_BUILD_PARALLEL_LEVEL=n the
# number of compile jobs (default: one per processor).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"

packages=(
    # build
    build-essential cmake ninja-build qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
    # the panel's trend window draws with Qwt
    libqwt-qt5-dev
    # Arial-metric text that the panel asks for, so the fixed layout's captions fit
    fonts-liberation2
    # end-to-end test and screenshots in a virtual X server
    xvfb xdotool x11-utils imagemagick python3 python3-pil fonts-dejavu-core
    # sanitizer and fuzzing build, memory checks
    clang libclang-rt-14-dev valgrind
    # .deb packages with computed dependencies (CPack asks file(1) what each installed file is); the package test
    # checks them with lintian, renders their manual pages with man, verifies the hub's service file with
    # systemd-analyze (from systemd, not started by installing it in a container or a chroot) and completes
    # command lines with bash-completion's functions
    dpkg-dev file lintian man-db systemd bash-completion
    # the test command runs the tests in a network namespace of their own and brings its loopback up with ip
    iproute2
    # style check of the sources and scripts
    clang-format shellcheck git
    # the recording tests write to a real InfluxDB 1.x, started on a loopback address of their own
    influxdb
    # the lumatrol Python module's tests (Debian's pytest under /usr/bin/python3), and its serial links
    python3-pytest python3-serial
    # lumatrol-tango, the unit as a Tango device (cppTango), and its tests' Tango client (PyTango)
    libtango-dev python3-tango
    # the monitoring definitions' tests load them into the real Icinga 2 and Nagios 4, each started by the test
    icinga2-bin nagios4-core
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
        missing+=("$package")
    fi
done

# The package test resolves the .debs' dependencies against apt's package lists, so they must be there too.
have_lists=true
compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || have_lists=false

if ((${#missing[@]})) || ! $have_lists; then
    if ((${#missing[@]})); then
        say "installing: ${missing[*]}"
    else
        say "fetching apt's package lists"
    fi
    if [ "$(id -u)" -eq 0 ]; then
        as_root=()
    elif command -v sudo >/dev/null; then
        as_root=(sudo)
    else
        die "missing packages (${missing[*]:-the package lists}) and no sudo: run this script as root"
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
fi
if ((${#missing[@]})); then
    # The tests start the services they use themselves, on loopback: while installing, a policy-rc.d keeps the
    # packages' own services (Icinga 2, Nagios, InfluxDB) from starting, where the system has no policy of its own.
    policy=/usr/sbin/policy-rc.d
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
        "${as_root[@]}" chmod 755 "$policy"
        trap '"${as_root[@]}" rm -f "$policy"' EXIT
    fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
    # The tests start influxd themselves, on loopback. Where installing the package also started it as a
    # system service, listening on every interface, that service is stopped and disabled again.
    if [[ " ${missing[*]} " == *" influxdb "* ]] && command -v systemctl >/dev/null &&
        systemctl is-active --quiet influxdb 2>/dev/null; then
        "${as_root[@]}" systemctl disable --now influxdb
    fi
fi

# Under sudo the build belongs to the operator, not to root, so later builds work without sudo.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    as_operator cmake -S "$repo" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
as_operator cmake --build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
say "built into $build_dir"
