#!/usr/bin/env bash
# Unpacks the packages into a scratch root and checks what each holds and declares: lumatrol-tools the
# command-line programs, the hub's systemd service file (not enabled, and passing systemd-analyze verify), the
# Icinga 2 and Nagios command definitions and no GUI library; lumatrol-driver the panel, its desktop entry, icon, fonts and the udev rule to fill in;
# lumatrol-tango the Tango server and its systemd template service, and only it the Tango libraries;
# python3-lumatrol the Python module, which Debian's python3 imports from the unpacked files, needing no more than
# python3. Every program in /usr/bin has its bash completion and a manual page that renders without a warning and
# names every option of the program's --help, a --help that reads in 80 columns and is an error (exit other than
# 0, one line on stderr) when standard output cannot take it. Then the unpacked programs start: the panel offscreen (still
# running after 3 s counts as started), lumatrolctl with --help and --version, the simulator on a loopback
# address, the hub between them, and the Tango server without a database.
#
#   check_package.sh DEBS_DIR SCRATCH_DIR PROJECT_VERSION
set -euo pipefail

debs_dir="$1"
scratch="$2"
project_version="$3"
sim_address=127.0.0.93
hub_address=127.0.0.199
tango_address=127.0.0.239
# shellcheck source=tests/e2e/package_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_common.sh"

rm -rf "$scratch"
mkdir -p "$scratch"
tools="$(deb_of lumatrol-tools)"
driver="$(deb_of lumatrol-driver)"
tango="$(deb_of lumatrol-tango)"
python="$(deb_of python3-lumatrol)"
root="$scratch/root"
for deb in "$debs_dir"/*.deb; do
    dpkg-deb -x "$deb" "$root"
done

# Which package holds what.
has() {
    dpkg-deb -c "$1" | awk '{ print $6 }' | grep -qx "./$2" || fail "$(basename "$1") does not hold /$2"
}
# Service files go where this release's systemd takes packaged units from (its systemd.pc says).
unit_dir="$(pkg-config --variable=systemdsystemunitdir systemd)" || fail "pkg-config does not know systemd.pc"
unit_dir="${unit_dir#/}"
for file in usr/bin/lumatrolctl usr/bin/lumatrol-hub usr/bin/lumatrol-sim "$unit_dir/lumatrol-hub.service" \
    usr/share/icinga2/include/plugins-contrib.d/lumatrol.conf etc/nagios-plugins/config/lumatrol.cfg; do
    has "$tools" "$file"
done
for file in usr/bin/lumatrol-driver usr/share/applications/lumatrol-driver.desktop \
    usr/lib/udev/rules.d/70-lumatrol-driver.rules; do
    has "$driver" "$file"
done
for file in usr/bin/lumatrol-tango "$unit_dir/lumatrol-tango@.service"; do
    has "$tango" "$file"
done
dist_packages=usr/lib/python3/dist-packages
has "$python" "$dist_packages/lumatrol/__init__.py"

# The hub's service: shipped, not enabled (no maintainer script turns it on), and valid for systemd.
service="$root/$unit_dir/lumatrol-hub.service"
grep -q '^ExecStart=/usr/bin/lumatrol-hub ' "$service" || fail "the service file does not start /usr/bin/lumatrol-hub"
# shellcheck disable=SC2016 # $MAINPID is systemd's, not the shell's
grep -qF 'ExecReload=/bin/kill -HUP $MAINPID' "$service" || fail "systemctl reload does not send the hub SIGHUP"
for deb in "$debs_dir"/*.deb; do
    dpkg-deb -e "$deb" "$scratch/control-$(dpkg-deb -f "$deb" Package)"
done
# The Nagios command is the administrator's to edit: a conffile, as everything under /etc.
[[ "$(cat "$scratch/control-lumatrol-tools/conffiles")" == /etc/nagios-plugins/config/lumatrol.cfg ]] ||
    fail "lumatrol-tools does not keep /etc/nagios-plugins/config/lumatrol.cfg as a conffile"
! grep -qs 'systemctl' "$scratch"/control-*/post* || fail "a package enables or starts the service"
# systemd-analyze verify looks for the units the service needs (sysinit.target, ...) in the root it is given:
# this machine's units beside the packages' files. Its Documentation= must name a page the package ships.
verify_root="$scratch/verify-root"
mkdir -p "$verify_root/usr/lib/systemd"
cp -r /usr/lib/systemd/system "$verify_root/usr/lib/systemd/"
# systemctl reload runs the system's /bin/kill (procps, of priority important), which every root has.
mkdir -p "$verify_root/bin"
cp /bin/kill "$verify_root/bin/"
cp -a "$root/." "$verify_root/"
for unit in lumatrol-hub.service lumatrol-tango@lab.service; do
    verify="$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$verify_root" "$unit" 2>&1)" ||
        fail "systemd-analyze verify rejects $unit: $verify"
    [ -z "$verify" ] || fail "systemd-analyze verify warns about $unit: $verify"
done
tango_service="$root/$unit_dir/lumatrol-tango@.service"
grep -q '^ExecStart=/usr/bin/lumatrol-tango %i$' "$tango_service" ||
    fail "the Tango service template does not start /usr/bin/lumatrol-tango with its instance name"
# Tango writes memorized values into a file database: the one the template suggests must be where the service
# may write, in its state directory.
grep -qx 'StateDirectory=lumatrol-tango/%i' "$tango_service" || fail "the Tango service has no state directory"
grep -q '^#.* -file=/var/lib/lumatrol-tango/%i/' "$tango_service" ||
    fail "the Tango service suggests a file database outside its state directory"

desktop="$root/usr/share/applications/lumatrol-driver.desktop"
grep -qx 'Exec=lumatrol-driver' "$desktop" || fail "the desktop entry does not start lumatrol-driver"
icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
icons=("$root"/usr/share/icons/hicolor/*/apps/"$icon_name".png)
[ -f "${icons[0]}" ] || fail "no icon '$icon_name' under share/icons/hicolor"
rules="$root/usr/lib/udev/rules.d/70-lumatrol-driver.rules"
# Shipped switched off: it must name the unit's USB ids, which only the operator knows.
if grep -qv '^\(#.*\)\?$' "$rules"; then
    fail "the shipped udev rule is active: $(grep -v '^\(#.*\)\?$' "$rules")"
fi
grep -q '^#.*ENV{ID_MM_DEVICE_IGNORE}="1"' "$rules" || fail "the udev rule does not tell ModemManager to keep off"

# Dependencies: the command-line programs and the Tango server need Qt Core, Network and Serial Port (the
# server cppTango too) and nothing of a GUI.
depends_without_gui() {
    local deb="$1" depends
    shift
    depends="$(dpkg-deb -f "$deb" Depends)"
    for library in "$@"; do
        grep -q "$library" <<<"$depends" || fail "$(basename "$deb") does not depend on $library: $depends"
    done
    ! grep -qE 'libqt5gui5|libqt5widgets5|libx11|fonts-' <<<"$depends" ||
        fail "$(basename "$deb") depends on a GUI library or font: $depends"
}
qt_core="$(library_package 'libQt5Core.so.5')"
qt_network="$(library_package 'libQt5Network.so.5')"
qt_serialport="$(library_package 'libQt5SerialPort.so.5')"
depends_without_gui "$tools" "$qt_core" "$qt_network" "$qt_serialport" libc6
depends_without_gui "$tango" "$(library_package 'libtango.so.[0-9]*')" "$qt_core" "$qt_network" "$qt_serialport"
for deb in "$tools" "$driver"; do
    ! dpkg-deb -f "$deb" Depends | grep -qE 'libtango|omniorb|libzmq' ||
        fail "$(basename "$deb") depends on the Tango libraries: $(dpkg-deb -f "$deb" Depends)"
done
for program in lumatrolctl lumatrol-hub lumatrol-sim; do
    gui_libraries="$(ldd "$root/usr/bin/$program" | grep -E 'libQt5(Gui|Widgets)|libX11|libxcb' || true)"
    [ -z "$gui_libraries" ] || fail "$program loads GUI libraries: $gui_libraries"
done
# The Python module: pure Python for every python3, pyserial only for serial ports and so only recommended.
python_depends="$(dpkg-deb -f "$python" Depends)"
[[ "$python_depends" =~ ^python3(:any)?( \([^\)]*\))?$ ]] ||
    fail "python3-lumatrol depends on more than python3: $python_depends"
grep -qE '(^|, )python3-serial( |,|$)' <<<"$(dpkg-deb -f "$python" Recommends)" ||
    fail "python3-lumatrol does not recommend python3-serial: $(dpkg-deb -f "$python" Recommends)"
[ "$(dpkg-deb -f "$python" Architecture)" = all ] ||
    fail "python3-lumatrol is not of the architecture all: $(dpkg-deb -f "$python" Architecture)"
driver_depends="$(dpkg-deb -f "$driver" Depends)"
version="$(dpkg-deb -f "$tools" Version)"
for needed in "$(library_package 'libQt5Widgets.so.5')" "$qt_network" "$qt_serialport" fonts-liberation2 \
    "lumatrol-tools (= $version)"; do
    grep -qF "$needed" <<<"$driver_depends" || fail "lumatrol-driver does not depend on $needed: $driver_depends"
done

# The long options of a program's --help, one a line.
help_options() {
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" "$1" --help 2>/dev/null |
        sed -n '/^Options:$/,/^$/s/^  \(-[a-zA-Z], \)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p' | sort -u
}

export LC_ALL=C.UTF-8
for program_path in "$root"/usr/bin/*; do
    program="$(basename "$program_path")"
    [ -f "$root/usr/share/bash-completion/completions/$program" ] ||
        fail "no bash completion for $program under /usr/share/bash-completion/completions"
    page="$root/usr/share/man/man1/$program.1.gz"
    [ -f "$page" ] || fail "no manual page for $program in section 1"
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/$program.txt")" ||
        fail "man cannot show the page of $program: $warnings"
    [ -z "$warnings" ] || fail "the manual page of $program has warnings: $warnings"
    options="$(help_options "$program_path")"
    [ -n "$options" ] || fail "$program --help lists no options"
    # The help reads in an 80-column terminal (the usage line holds the path it was started by), and help
    # that never arrived is a failure.
    wide="$(QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" "$program_path" --help 2>/dev/null |
        awk 'length > 80 && !/^Usage: /')"
    [ -z "$wide" ] || fail "$program --help has lines wider than 80 columns: $wide"
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" "$program_path" --help >/dev/full \
        2>"$scratch/$program.full" && fail "$program --help to a full disk exited 0"
    grep -q "^$program: cannot write to standard output" "$scratch/$program.full" ||
        fail "$program --help to a full disk did not say so: $(cat "$scratch/$program.full")"
    for option in $options; do
        grep -qE -- "(^|[^a-z-])$option([^a-z-]|\$)" "$scratch/$program.txt" ||
            fail "the manual page of $program does not name $option"
    done
    echo "$program: manual page and completion, $(wc -w <<<"$options") options of --help in the page"
done

# Debian's python3 imports the unpacked module, from a folder where no source tree is importable and without
# pyserial, and it is this project's version.
module_dir="$(realpath "$root/$dist_packages")"
imported="$(cd "$scratch" && PYTHONPATH="$module_dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -s -c '
import sys
sys.modules["serial"] = None  # no pyserial: importing it fails
import lumatrol
print(lumatrol.__file__, lumatrol.__version__)' 2>&1)" ||
    fail "Debian's python3 cannot import the unpacked module: $imported"
[ "$imported" = "$module_dir/lumatrol/__init__.py $project_version" ] ||
    fail "Debian's python3 imported lumatrol (file, version) $imported, not the unpacked one of $project_version"
echo "python3-lumatrol: $imported"

status=0
env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$scratch/config" timeout 3 "$root/usr/bin/lumatrol-driver" \
    >"$scratch/panel.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the unpacked panel ended within 3 s with status $status (see $scratch/panel.log)"

# Help and version need no display.
for option in --help --version; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$scratch" \
        "$root/usr/bin/lumatrol-driver" "$option" >"$scratch/panel$option.txt" 2>&1 ||
        fail "the unpacked lumatrol-driver $option failed without a display (see $scratch/panel$option.txt)"
done
grep -q -- '--record <FILE>' "$scratch/panel--help.txt" || fail "lumatrol-driver --help does not list --record"
grep -qx 'lumatrol-driver [0-9]*\.[0-9]*\.[0-9]*' "$scratch/panel--version.txt" ||
    fail "lumatrol-driver --version printed: $(cat "$scratch/panel--version.txt")"

"$root/usr/bin/lumatrolctl" --help >"$scratch/ctl-help.txt" 2>&1 ||
    fail "the unpacked lumatrolctl --help failed (see $scratch/ctl-help.txt)"
grep -q 'set NAME VALUE' "$scratch/ctl-help.txt" || fail "lumatrolctl --help does not list its commands"
ctl_version="$("$root/usr/bin/lumatrolctl" --version)" || fail "the unpacked lumatrolctl --version failed"
[[ "$ctl_version" =~ ^lumatrolctl\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "lumatrolctl --version printed: $ctl_version"

"$root/usr/bin/lumatrol-sim" --address "$sim_address" --port 2101 >"$scratch/sim.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
wait_for_log "$sim_pid" "$scratch/sim.log" "listening on $sim_address:2101" ||
    fail "the unpacked simulator did not start listening (see $scratch/sim.log)"

"$root/usr/bin/lumatrol-hub" --unit "$sim_address" --listen "$hub_address" >"$scratch/hub.log" 2>&1 &
hub_pid=$!
trap 'kill "$sim_pid" "$hub_pid" 2>/dev/null || true' EXIT
wait_for_log "$hub_pid" "$scratch/hub.log" "unit up $sim_address:2101" ||
    fail "the unpacked hub did not reach the simulator (see $scratch/hub.log)"
grep -q "listening on $hub_address:2101" "$scratch/hub.log" ||
    fail "the unpacked hub did not start listening (see $scratch/hub.log)"

# The Tango server, from a file database, its device's unit behind the hub.
printf '%s\n' 'lumatrol-tango/package/DEVICE/Lumatrol: "test/lumatrol/1"' \
    "test/lumatrol/1->Address: $hub_address" >"$scratch/tango.db"
"$root/usr/bin/lumatrol-tango" package -file="$scratch/tango.db" -ORBendPoint "giop:tcp:$tango_address:45450" \
    >"$scratch/tango.log" 2>&1 &
tango_pid=$!
trap 'kill "$sim_pid" "$hub_pid" "$tango_pid" 2>/dev/null || true' EXIT
wait_for_log "$tango_pid" "$scratch/tango.log" "unit up $hub_address:2101" ||
    fail "the unpacked Tango server did not reach the hub (see $scratch/tango.log)"

kill "$tango_pid"
wait "$tango_pid" || fail "the unpacked Tango server did not stop cleanly on SIGTERM (see $scratch/tango.log)"
kill "$hub_pid"
wait "$hub_pid" || fail "the unpacked hub did not stop cleanly on SIGTERM"
kill "$sim_pid"
wait "$sim_pid" || fail "the unpacked simulator did not stop cleanly on SIGTERM"

echo "PASS: package contents, dependencies, manual pages, service file and start-up"
