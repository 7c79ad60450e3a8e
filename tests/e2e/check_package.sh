#!/usr/bin/env bash
# Builds the .deb from this build tree, unpacks it into a scratch root and checks that it holds the panel, the
# simulator, lumatrolctl, the hub and its systemd service file, the desktop entry, the icon and the udev rule to
# fill in, declares its library and font dependencies, and that the unpacked programs start: the panel offscreen
# (still running after 3 s counts as started), lumatrolctl with --help and --version, the simulator on a loopback
# address, and the hub between them.
#
#   check_package.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail

build_dir="$1"
scratch="$2"
sim_address=127.0.0.93
hub_address=127.0.0.199

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack did not build the package (see $scratch/cpack.log)"
debs=("$scratch"/out/*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no .deb in $scratch/out"
deb="${debs[0]}"
echo "package: $(basename "$deb")"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for file in usr/bin/lumatrol-driver usr/bin/lumatrol-sim usr/bin/lumatrolctl usr/bin/lumatrol-hub; do
    [ -x "$root/$file" ] || fail "$file is missing or not executable"
done
service="$root/lib/systemd/system/lumatrol-hub.service"
[ -f "$service" ] || fail "the hub's service file is missing under /lib/systemd/system"
grep -q '^ExecStart=/usr/bin/lumatrol-hub ' "$service" || fail "the service file does not start /usr/bin/lumatrol-hub"
# Shipped, not enabled: no maintainer script turns it on.
dpkg-deb -e "$deb" "$scratch/control"
! grep -qs 'systemctl' "$scratch"/control/post* || fail "the package enables or starts the service"
desktop="$root/usr/share/applications/lumatrol-driver.desktop"
[ -f "$desktop" ] || fail "the desktop entry is missing"
grep -qx 'Exec=lumatrol-driver' "$desktop" || fail "the desktop entry does not start lumatrol-driver"
icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
icons=("$root"/usr/share/icons/hicolor/*/apps/"$icon_name".png)
[ -f "${icons[0]}" ] || fail "no icon '$icon_name' under share/icons/hicolor"
rules="$root/usr/lib/udev/rules.d/70-lumatrol-driver.rules"
[ -f "$rules" ] || fail "the udev rule for ModemManager is missing"
# Shipped switched off: it must name the unit's USB ids, which only the operator knows.
if grep -qv '^\(#.*\)\?$' "$rules"; then
    fail "the shipped udev rule is active: $(grep -v '^\(#.*\)\?$' "$rules")"
fi
grep -q '^#.*ENV{ID_MM_DEVICE_IGNORE}="1"' "$rules" || fail "the udev rule does not tell ModemManager to keep off"

depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt5widgets5 libqt5network5 libqt5serialport5 libc6 fonts-liberation2; do
    grep -q "$library" <<<"$depends" || fail "Depends does not name $library: $depends"
done

config="$scratch/config"
mkdir -p "$config"
status=0
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$config" timeout 3 "$root/usr/bin/lumatrol-driver" \
    >"$scratch/panel.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the unpacked panel ended within 3 s with status $status (see $scratch/panel.log)"

"$root/usr/bin/lumatrolctl" --help >"$scratch/ctl-help.txt" 2>&1 ||
    fail "the unpacked lumatrolctl --help failed (see $scratch/ctl-help.txt)"
grep -q 'set NAME VALUE' "$scratch/ctl-help.txt" || fail "lumatrolctl --help does not list its commands"
ctl_version="$("$root/usr/bin/lumatrolctl" --version)" || fail "the unpacked lumatrolctl --version failed"
[[ "$ctl_version" =~ ^lumatrolctl\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "lumatrolctl --version printed: $ctl_version"

"$root/usr/bin/lumatrol-sim" --address "$sim_address" --port 2101 >"$scratch/sim.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q "listening on $sim_address:2101" "$scratch/sim.log" && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "listening on $sim_address:2101" "$scratch/sim.log" ||
    fail "the unpacked simulator did not start listening (see $scratch/sim.log)"

"$root/usr/bin/lumatrol-hub" --unit "$sim_address" --listen "$hub_address" >"$scratch/hub.log" 2>&1 &
hub_pid=$!
trap 'kill "$sim_pid" "$hub_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    grep -q "unit up $sim_address:2101" "$scratch/hub.log" && break
    kill -0 "$hub_pid" 2>/dev/null || break
    sleep 0.1
done
grep -q "listening on $hub_address:2101" "$scratch/hub.log" ||
    fail "the unpacked hub did not start listening (see $scratch/hub.log)"
grep -q "unit up $sim_address:2101" "$scratch/hub.log" ||
    fail "the unpacked hub did not reach the simulator (see $scratch/hub.log)"
kill "$hub_pid"
wait "$hub_pid" || fail "the unpacked hub did not stop cleanly on SIGTERM"
kill "$sim_pid"
wait "$sim_pid" || fail "the unpacked simulator did not stop cleanly on SIGTERM"

echo "PASS: package contents, dependencies and start-up"
