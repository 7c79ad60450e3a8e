#!/usr/bin/env bash
# Installs the built packages with apt, as an administrator would, one kind of machine after the other, and
# works each installed program for real on loopback:
#   1. lumatrol-tools alone (a headless hub server): no GUI library comes along; the installed simulator with
#      lumatrol-hub in front of it, lumatrolctl through the hub, its manual page and the hub's service file;
#   2. python3-lumatrol: Debian's /usr/bin/python3 reads and sets the unit through the hub;
#   3. lumatrol-tango: the installed server without a database, read and written by a PyTango client;
#   4. lumatrol-driver (a desk with the panel): the installed panel clicked through in a virtual X server
#      against the installed simulator (tests/e2e/panel_e2e.py).
# It changes the system it runs on: meant for a fresh Debian 12 or 13 machine or root, as root, with apt's sources.
#
#   try_installed_packages.sh DEBS_DIR
set -euo pipefail

debs_dir="$(cd "$1" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tests/e2e/package_common.sh
source "$here/package_common.sh"
compgen -G "$debs_dir/*.deb" >/dev/null || fail "no .deb in $debs_dir"

sim_address=127.0.0.245
hub_address=127.0.0.246
tango_address=127.0.0.247
panel_sim_address=127.0.0.248
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

step() { echo "== $*"; }
install_debs() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$@" >"$work/apt.log" 2>&1 ||
        fail "apt-get install $* failed (see $work/apt.log)"
}
# Waits for the text in a started program's log, or fails with the log's last lines.
expect_log() {
    local pid="$1" log="$2" text="$3"
    wait_for_log "$pid" "$log" "$text" || fail "no line with '$text' in $log: $(tail -n 5 "$log" 2>/dev/null)"
}

DEBIAN_FRONTEND=noninteractive apt-get update >"$work/apt-update.log" 2>&1 || fail "apt-get update failed"

step "lumatrol-tools alone"
install_debs "$(deb_of lumatrol-tools)"
gui="$(dpkg-query -W -f='${Package}\n' | grep -E '^(libqt5(gui|widgets)5(t64)?|libx11-6|libgl1.*|fontconfig|fonts-.*)$' || true)"
[ -z "$gui" ] || fail "installing lumatrol-tools brought GUI libraries or fonts: $(echo "$gui" | xargs)"
/usr/bin/lumatrol-sim --address "$sim_address" --log "$work/sim.log" >"$work/sim.out" 2>&1 &
sim_pid=$!
pids+=("$sim_pid")
expect_log "$sim_pid" "$work/sim.out" "listening on $sim_address"
/usr/bin/lumatrol-hub --unit "$sim_address" --listen "$hub_address" 2>"$work/hub.log" &
hub_pid=$!
pids+=("$hub_pid")
expect_log "$hub_pid" "$work/hub.log" 'unit up'
/usr/bin/lumatrolctl --host "$hub_address" identify
/usr/bin/lumatrolctl --host "$hub_address" set optical 2.5 --verify
/usr/bin/lumatrolctl --host "$hub_address" meas --json
expect_log "$sim_pid" "$work/sim.log" 'RX OpticalSP 250'
# What an administrator reads them with, which a minimal system lacks: man, systemd-analyze and the kill that
# the hub's service reloads it with.
install_debs man-db systemd procps
man -P cat lumatrolctl 2>/dev/null | grep -q 'lumatrolctl' || fail "man lumatrolctl shows nothing"
systemd-analyze verify "$(dpkg -L lumatrol-tools | grep '/lumatrol-hub\.service$')" 2>&1 | tee "$work/verify.log"
[ ! -s "$work/verify.log" ] || fail "systemd-analyze verify complains about lumatrol-hub.service"
echo "tools: no GUI library; hub, lumatrolctl, manual page and service file work"

step "python3-lumatrol"
install_debs "$(deb_of python3-lumatrol)"
/usr/bin/python3 - "$hub_address" <<'EOF'
import sys, lumatrol
with lumatrol.Lumatrol(sys.argv[1]) as unit:
    print(unit.identify())
    print(unit.set("rf-level", 42))
    print(unit.meas())
    print("module", lumatrol.__version__, "from", lumatrol.__file__)
EOF
expect_log "$sim_pid" "$work/sim.log" 'RX RFSP 42'

step "lumatrol-tango"
install_debs "$(deb_of lumatrol-tango)" python3-tango
cat >"$work/tango.db" <<EOF
lumatrol-tango/installed/DEVICE/Lumatrol: "lab/lumatrol/installed"
lab/lumatrol/installed->Address: $hub_address
EOF
/usr/bin/lumatrol-tango installed "-file=$work/tango.db" -ORBendPoint "giop:tcp:$tango_address:45450" \
    >"$work/tango.log" 2>&1 &
tango_pid=$!
pids+=("$tango_pid")
expect_log "$tango_pid" "$work/tango.log" ready
/usr/bin/python3 - "$tango_address" <<'EOF'
import sys, time, tango
device = tango.DeviceProxy(f"tango://{sys.argv[1]}:45450/lab/lumatrol/installed#dbase=no")
deadline = time.monotonic() + 10
while device.state() != tango.DevState.ON:
    if time.monotonic() > deadline:
        sys.exit(f"the device stayed {device.state()}: {device.status()}")
    time.sleep(0.2)
print("OpticalLevel", device.OpticalLevel, "V; Identity", device.Identity)
device.RFLevelSetPoint = 33
EOF
expect_log "$sim_pid" "$work/sim.log" 'RX RFSP 33'

step "lumatrol-driver"
install_debs "$(deb_of lumatrol-driver)" xvfb xdotool imagemagick
/usr/bin/python3 "$here/panel_e2e.py" --panel /usr/bin/lumatrol-driver --sim /usr/bin/lumatrol-sim \
    --address "$panel_sim_address" --out "$work/panel"
echo "all installed packages work"
