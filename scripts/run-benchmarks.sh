#!/bin/sh
# Builds the benchmarks in a release build and prints their figures as one table. Every figure is compared with
# a floor measured in the same run; nothing here fails because the machine is slow.
#
#   scripts/run-benchmarks.sh [BUILD_DIR]        (default: build-perf/ in the checkout)
#
# Every peer is a loopback address (127.0.0.200-213, 127.0.0.240-242) in a private network namespace of the
# run's own, so that nothing else on the machine meets them; the benchmarks start their own simulators, hub,
# Tango server, ser2net and (for lumatrolctl) influxd. The start-up benchmark starts its own Xvfb (no TCP
# listener) for its X11 figures and skips them without one.
#
# ser2net (Debian's) is the hub's peer in bench_hub: installed here when missing, as a benchmark's dependency
# only. It resolves its own listening address only where the system has an address beside loopback, so the
# namespace gets one on a tun device that nothing is attached to: no packet can leave through it.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$repo/build-perf}
jobs=${JOBS:-2}

if [ -z "${LUMATROL_BENCH_NETNS:-}" ]; then
    if ! command -v ser2net >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ser2net >/dev/null ||
            echo "ser2net could not be installed: bench_hub leaves its rows out" >&2
    fi
    # As root a network namespace of its own; otherwise in a user namespace that maps the user to root.
    [ "$(id -u)" = 0 ] && exec unshare -n env LUMATROL_BENCH_NETNS=1 "$0" "$@"
    exec unshare -rn env LUMATROL_BENCH_NETNS=1 "$0" "$@"
fi
ip link set lo up
if command -v ser2net >/dev/null 2>&1; then
    ip tuntap add dev lumabench0 mode tun && ip addr add 10.255.255.1/32 dev lumabench0 &&
        ip link set lumabench0 up || echo "no tun device: ser2net may not start" >&2
fi

cmake -S "$repo" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLUMATROL_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build_dir" -j"$jobs" --target bench_startup bench_replypath bench_steadystate bench_flood \
    bench_monitor bench_hub bench_trend bench_recordload bench_tango lumatrol-sim lumatrolctl lumatrol-hub \
    lumatrol-tango bench_paced_pollers >/dev/null

bench="$build_dir/bench"
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Lumatrol panel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) x ${cpu:-unknown CPU}," \
    "$(uname -sr), Qt $(qmake -query QT_VERSION 2>/dev/null || echo 5)"
echo
printf '| %-38s | %10s | %10s | %-5s | %6s | %-22s | %-6s |\n' figure panel floor unit ratio target result
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "$(printf '%.0s-' $(seq 40))" "$(printf '%.0s-' $(seq 12))" \
    "$(printf '%.0s-' $(seq 12))" "-------" "--------" "$(printf '%.0s-' $(seq 24))" "--------"
status=0
log="$build_dir/bench-stderr.log"
: >"$log"
for run in "bench_startup 25" "bench_replypath 40 2000" "bench_steadystate 50" "bench_flood 100000 3000" \
    "bench_monitor 5000 50" "bench_hub 200 10" "bench_trend 20" "bench_recordload 10000000" \
    "bench_tango 8"; do
    # shellcheck disable=SC2086 # the arguments are meant to split
    if ! QT_QPA_PLATFORM=offscreen "$bench"/$run 2>>"$log"; then
        echo "| ${run%% *} failed: see $log"
        status=1
    fi
done
exit $status
