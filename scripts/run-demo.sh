#!/usr/bin/env bash
# Installs what is missing, builds, then opens the panel against the bundled unit simulator on 127.0.0.1:2101.
# The demo panel keeps its settings in a temporary folder whose stored host is 127.0.0.1, so the host address
# that the operator saved for a real unit stays as it was. Closing the panel, Ctrl-C or SIGTERM stops both.
#
#   scripts/run-demo.sh                the panel and the simulator
#   scripts/run-demo.sh --panel-only   the panel alone, with the operator's own settings, for a real unit
#   scripts/run-demo.sh --no-build     either of the above with the programs already built, as they are
#
# DEMO_ADDRESS=127.0.0.x puts the simulator on another loopback address. The simulator's process id is printed and
# written to /tmp/lumatrol-demo-USER.sim.pid while the demo runs: kill -USR1 makes the unit lose its lock, -USR2
# gives it back. Under sudo, the panel and the simulator run as the user who called it.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"

sim_address="${DEMO_ADDRESS:-127.0.0.1}"
sim_port=2101
panel_only=0
build=1

for arg in "$@"; do
    case "$arg" in
    --panel-only) panel_only=1 ;;
    --no-build) build=0 ;;
    -h | --help)
        sed -n '2,12s/^# \{0,1\}//p' "$0"
        exit 0
        ;;
    *) die "unknown option '$arg' (try --help)" ;;
    esac
done

case "$sim_address" in
127.*) ;;
*) die "DEMO_ADDRESS must be a loopback address (127.x.x.x), not '$sim_address'" ;;
esac

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    die "no display to open the panel on: run this from a desktop session"
fi

if ((!panel_only)); then
    # One demo at a time: a second would find the port taken and show a panel with nothing behind it.
    lock="${TMPDIR:-/tmp}/lumatrol-demo-$(id -u).lock"
    exec 9>"$lock"
    flock -n 9 || die "a demo is already running (lock $lock held): close its panel first"
fi

if ((build)); then
    "$repo/scripts/setup.sh" --demo
fi
panel="$build_dir/lumatrol-driver"
sim="$build_dir/sim/lumatrol-sim"
[ -x "$panel" ] || die "no panel at $panel: run this without --no-build to build it"

# The panel and the simulator run in the background and the script waits for them, so that Ctrl-C or SIGTERM
# is handled at once rather than when the panel closes; on any exit both are stopped. (Background jobs of a
# script ignore Ctrl-C's SIGINT, so they end only through this clean-up.)
work=
sim_pid=
panel_pid=
# as_operator's prefix: a background shell function would get its own process id, and stopping that would
# leave the panel running.
as_operator_prefix=()
# setpriv executes the simulator itself, so that $! is the simulator's process id, the one to signal.
sim_prefix=()
operator_name="$(id -un)"
if operator_is_other; then
    as_operator_prefix=(runuser -u "$SUDO_USER" --)
    sim_prefix=(setpriv --reuid="$SUDO_UID" --regid="$SUDO_GID" --init-groups --)
    operator_name="$SUDO_USER"
fi
pid_file="/tmp/lumatrol-demo-$operator_name.sim.pid"
stop() {
    [ -n "$1" ] || return 0
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    stop "$panel_pid"
    stop "$sim_pid"
    if [ -n "$sim_pid" ] && [ "$(cat "$pid_file" 2>/dev/null)" = "$sim_pid" ]; then
        rm -f "$pid_file"
    fi
    if [ -n "$work" ]; then
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ((panel_only)); then
    say "starting the panel with your own settings"
    "${as_operator_prefix[@]}" "$panel" &
    panel_pid=$!
    wait "$panel_pid"
    exit
fi

[ -x "$sim" ] || die "no simulator at $sim: the build did not produce it"

if is_listening "$sim_address" "$sim_port"; then
    die "something already listens on $sim_address:$sim_port: stop it (another simulator?) and try again"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/lumatrol-demo.XXXXXX")"
mkdir -p "$work/config/Veltrance, Inc."
printf '[General]\nSaveIPAddress=%s\n' "$sim_address" >"$work/config/Veltrance, Inc./Lumatrol.conf"
if operator_is_other; then
    chown -R "$SUDO_USER" "$work"
fi

"${sim_prefix[@]}" "$sim" --address "$sim_address" --port "$sim_port" --log "$work/sim.log" \
    >"$work/sim.out" 2>&1 9>&- &
sim_pid=$!
for _ in $(seq 50); do
    is_listening "$sim_address" "$sim_port" && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
done
if ! is_listening "$sim_address" "$sim_port"; then
    cat "$work/sim.out" >&2
    die "the simulator did not start listening on $sim_address:$sim_port"
fi

echo "$sim_pid" >"$pid_file"
say "simulator on $sim_address:$sim_port, process id $sim_pid (in $pid_file); what the panel sends is" \
    "logged in $work/sim.log"
say "kill -USR1 $sim_pid makes the simulated unit lose its lock, kill -USR2 $sim_pid gives it back"
say "press Connect in the Ethernet box; close the panel (or press Ctrl-C here) to end the demo"
"${as_operator_prefix[@]}" env XDG_CONFIG_HOME="$work/config" "$panel" 9>&- &
panel_pid=$!
wait "$panel_pid"
