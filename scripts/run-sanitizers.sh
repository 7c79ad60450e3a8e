#!/bin/sh
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer and runs every ctest suite there,
# then runs a few suites of a plain build under valgrind memcheck and prints their leak summaries.
#
#   scripts/run-sanitizers.sh [ASAN_BUILD_DIR [PLAIN_BUILD_DIR]]
#
# ASAN_BUILD_DIR defaults to build-asan/ in the checkout, PLAIN_BUILD_DIR to build/ (configured if missing).
# VALGRIND_SUITES overrides the suites run under valgrind; JOBS the suites run at once (2), BUILD_JOBS the
# compilers (the cores, at most 8). Exits non-zero when a suite fails or a sanitizer or
# memcheck reports an error.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
asan_dir=${1:-$repo/build-asan}
plain_dir=${2:-$repo/build}
# The instrumented suites run two at a time (each is several times slower and larger); the build may use more
# cores, at most eight (an instrumented compiler takes about 1 GiB).
jobs=${JOBS:-2}
cores=$(nproc)
build_jobs=${BUILD_JOBS:-$((cores < 8 ? cores : 8))}
suites=${VALGRIND_SUITES:-tst_mainwindow tst_replies}

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$repo" -B "$asan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DLUMATROL_BUILD_BENCHMARKS=OFF -DLUMATROL_BUILD_FUZZERS=OFF >/dev/null
cmake --build "$asan_dir" -j"$build_jobs"

# Qt keeps a few allocations for the life of the process (plugins, fonts); the suppressions name only those.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
LSAN_OPTIONS="suppressions=$repo/scripts/lsan-qt.supp:print_suppressions=0"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
echo "== ctest under ASan + UBSan ($asan_dir)"
status=0
# The package checks and the demo script's check only repeat the plain run's with instrumented binaries.
(cd "$asan_dir" && ctest --output-on-failure -j"$jobs" -E '^(package_.*|demo_stops_on_signals)$') || status=1

if ! command -v valgrind >/dev/null 2>&1; then
    echo "valgrind not installed: memcheck run skipped"
    exit $status
fi
if [ ! -f "$plain_dir/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$plain_dir" >/dev/null
fi
echo "== valgrind memcheck ($plain_dir): $suites"
cfg=$(mktemp -d)
trap 'rm -rf "$cfg"' EXIT
for suite in $suites; do
    exe=$(find "$plain_dir" -type f -name "$suite" -perm -u+x | head -n 1)
    if [ -z "$exe" ]; then
        cmake --build "$plain_dir" -j"$jobs" --target "$suite" >/dev/null 2>&1 || true
        exe=$(find "$plain_dir" -type f -name "$suite" -perm -u+x | head -n 1)
    fi
    if [ -z "$exe" ]; then
        echo "$suite: not built, skipped"
        continue
    fi
    log="$cfg/$suite.memcheck"
    if QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$cfg/$suite" QTEST_FUNCTION_TIMEOUT=600000 \
        valgrind --tool=memcheck --suppressions="$repo/scripts/valgrind-qt.supp" --leak-check=full \
        --show-leak-kinds=definite --errors-for-leak-kinds=none \
        --error-exitcode=99 --log-file="$log" "$exe" >"$cfg/$suite.out" 2>&1; then
        result=passed
    else
        result="FAILED (exit $?)"
        status=1
        cat "$cfg/$suite.out"
    fi
    errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -n 1)
    echo "$suite: $result, memcheck errors: ${errors:-?}"
    sed -n 's/^==[0-9]*== *\(definitely lost\|indirectly lost\|possibly lost\|still reachable\):/    \1:/p' "$log"
    if [ "${errors:-1}" != 0 ]; then
        status=1
        grep -A12 -E 'Invalid|uninitialised|Mismatched' "$log" | head -n 60 || true
    fi
done
exit $status
