#!/usr/bin/env bash
# Starts scripts/run-demo.sh --no-build (the tests run on a finished build) with the panel offscreen and, once
# the panel is up, stops it the two ways an operator does: SIGTERM to the script, and Ctrl-C (SIGINT to its
# whole process group, as a terminal sends it).
# Each time the script must end within 10 s with the signal's status, leaving no process, no listening
# simulator, no temporary folder and no lock behind.
#
#   check_demo_stop.sh REPO BUILD_DIR SCRATCH_DIR
set -euo pipefail

repo="$1"
build_dir="$2"
scratch="$3"
address=127.0.0.94

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

is_listening() {
    local a b c d
    IFS=. read -r a b c d <<<"$1"
    awk -v key="$(printf '%02X%02X%02X%02X:%04X' "$d" "$c" "$b" "$a" 2101)" \
        '$2 == key && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}

# The processes of the demo's own session, which setsid gave the script's process id.
session_processes() { ps -o pid=,args= -s "$1" || true; }

demo=
trap '[ -z "$demo" ] || kill -KILL -- "-$demo" 2>/dev/null || true' EXIT

stop_and_check() {
    local signal="$1" expected_status="$2" log
    log="$scratch/demo-$signal.log"
    mkdir -p "$scratch/tmp"
    # A background job of this script starts with SIGINT ignored; one started from a terminal does not.
    env -u DISPLAY -u WAYLAND_DISPLAY --default-signal=INT QT_QPA_PLATFORM=offscreen TMPDIR="$scratch/tmp" \
        BUILD_DIR="$build_dir" DEMO_ADDRESS="$address" setsid "$repo/scripts/run-demo.sh" --no-build \
        </dev/null >"$log" 2>&1 &
    demo=$!

    local started=0
    for _ in $(seq 300); do
        if grep -q 'press Connect' "$log" && session_processes "$demo" | grep -q 'lumatrol-driver'; then
            started=1
            break
        fi
        kill -0 "$demo" 2>/dev/null || break
        sleep 0.1
    done
    ((started)) || fail "the demo did not bring up the panel (see $log)"
    is_listening "$address" || fail "the demo's simulator does not listen on $address:2101"
    sleep 1 # the panel has run its start-up

    if [ "$signal" = INT ]; then
        kill -INT -- "-$demo"
    else
        kill -TERM "$demo"
    fi
    local ended=0
    for _ in $(seq 100); do
        kill -0 "$demo" 2>/dev/null || {
            ended=1
            break
        }
        sleep 0.1
    done
    ((ended)) || fail "the demo still runs 10 s after SIG$signal: $(session_processes "$demo")"
    local status=0
    wait "$demo" || status=$?
    [ "$status" -eq "$expected_status" ] || fail "the demo ended with status $status after SIG$signal"

    local left
    left="$(session_processes "$demo")"
    [ -z "$left" ] || fail "processes left after SIG$signal: $left"
    demo=
    ! is_listening "$address" || fail "the simulator still listens after SIG$signal"
    local leftovers=("$scratch"/tmp/lumatrol-demo.*/)
    [ ! -d "${leftovers[0]}" ] || fail "the demo's temporary folder is left after SIG$signal: ${leftovers[*]}"
    flock -n "$scratch/tmp/lumatrol-demo-$(id -u).lock" true || fail "the demo lock is still held after SIG$signal"
    echo "SIG$signal: the demo ended with status $status, simulator and panel stopped"
}

rm -rf "$scratch"
mkdir -p "$scratch"
is_listening "$address" && fail "something already listens on $address:2101"
stop_and_check TERM 143
stop_and_check INT 130
echo "PASS: the demo stops cleanly on SIGTERM and on Ctrl-C"
