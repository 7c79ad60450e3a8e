#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the style check, the QtTest suites, the simulator's
# tests, the end-to-end click-through in its own virtual X server and the package check, then the sanitizer
# build and the short fuzz run. Safe to run again. Exits non-zero if anything failed.
#
# As root (or under sudo) the tests run in a network namespace of their own, holding only a loopback interface:
# no other program on this machine (a simulator left running on 127.0.0.1:2101, a second test run) can take
# their addresses or answer in their place, and they reach no other network. Without root they run in this
# machine's network, and the script says so.
#
# BUILD_DIR=dir overrides the build directory; CTEST_PARALLEL_LEVEL=n the number of tests run at once.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"

# Set inside the namespace, where the packages are already installed and the tree built.
if [ -z "${LUMATROL_TESTS_IN_NETNS:-}" ]; then
    "$repo/scripts/setup.sh"
    if [ "$(id -u)" -ne 0 ]; then
        no_netns="that needs root (sudo $0)"
    elif ! command -v ip >/dev/null; then
        no_netns="ip (package iproute2) is missing"
    elif ! unshare -n true 2>/dev/null; then
        no_netns="this system refused one (unshare -n failed)"
    else
        say "running the tests in a network namespace of their own (loopback only)"
        # shellcheck disable=SC2016 # the inner shell expands them
        exec unshare -n env LUMATROL_TESTS_IN_NETNS=1 \
            sh -c 'ip link set lo up && exec "$0" "$@"' "$repo/scripts/run-tests.sh" "$@"
    fi
    say "running the tests in this machine's network, not in a namespace of their own: $no_netns;" \
        "another program listening on 127.0.0.x may disturb them"
fi

failed=()
say "checking the style of the sources and scripts"
"$repo/scripts/check-style.sh" || failed+=(check-style)

ctest_log="$build_dir/ctest-output.log"
if ! (cd "$build_dir" && as_operator ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
    </dev/null 2>&1 | as_operator tee "$ctest_log"); then
    failed+=(ctest)
fi

# --- Sanitizer build, short fuzz run, the Windows build under Wine ------------------------------------------
# Each builds in a directory of its own and exits non-zero on a finding. The Windows tests say on one line that
# they skipped when the Windows toolchain has not been built (scripts/build-windows.sh --toolchain-only).
run_extra() {
    local script="$1"
    shift
    say "running $script"
    as_operator bash "$repo/$script" "$@" </dev/null || failed+=("$script")
}
run_extra scripts/run-sanitizers.sh "${build_dir%/}-asan" "$build_dir"
run_extra fuzz/run-fuzz.sh 30 "${build_dir%/}-fuzz"
run_extra scripts/run-windows-tests.sh "${build_dir%/}-windows" "$build_dir"
# ------------------------------------------------------------------------------------------------------------

if ((${#failed[@]})); then
    say "failed: ${failed[*]}" >&2
else
    say "all tests passed"
fi
# The test runner's own summary comes last, where CI looks for it.
grep -E '^[0-9]+% tests passed' "$ctest_log" | tail -n 1 || echo "ctest printed no summary"
((${#failed[@]} == 0))
