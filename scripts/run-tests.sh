#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the style check, the QtTest suites, the simulator's
# tests, the end-to-end click-through in its own virtual X server and the package check, then the sanitizer
# build and the short fuzz run. Safe to run again. Exits non-zero if anything failed.
#
# BUILD_DIR=dir overrides the build directory; CTEST_PARALLEL_LEVEL=n the number of tests run at once.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/common.sh
source "$repo/scripts/common.sh"

"$repo/scripts/setup.sh"

failed=()
say "checking the style of the sources and scripts"
"$repo/scripts/check-style.sh" || failed+=(check-style)

ctest_log="$build_dir/ctest-output.log"
if ! (cd "$build_dir" && as_operator ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
    </dev/null 2>&1 | as_operator tee "$ctest_log"); then
    failed+=(ctest)
fi

# --- Sanitizer build and short fuzz run --------------------------------------------------------------------
# Each builds in a directory of its own and exits non-zero on a finding.
run_extra() {
    local script="$1"
    shift
    say "running $script"
    as_operator bash "$repo/$script" "$@" </dev/null || failed+=("$script")
}
run_extra scripts/run-sanitizers.sh "${build_dir%/}-asan" "$build_dir"
run_extra fuzz/run-fuzz.sh 30 "${build_dir%/}-fuzz"
# ------------------------------------------------------------------------------------------------------------

if ((${#failed[@]})); then
    say "failed: ${failed[*]}" >&2
else
    say "all tests passed"
fi
# The test runner's own summary comes last, where CI looks for it.
grep -E '^[0-9]+% tests passed' "$ctest_log" | tail -n 1 || echo "ctest printed no summary"
((${#failed[@]} == 0))
