#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan, the panel's code instrumented for coverage) and runs
# each for a bounded time, starting from the seeds and from every input that once found a fault. Inputs reach
# 64 KiB, well past the reply collector's 4 KiB bound.
#
#   fuzz/run-fuzz.sh [SECONDS_PER_TARGET [BUILD_DIR]]    (defaults: 60, build-fuzz/ in the checkout)
#
# A finding stops the run with a non-zero exit; the input is left in BUILD_DIR/fuzz-findings/<target>/. Once the
# fault is fixed, copy that file into fuzz/regressions/<target>/ so the ctest replay keeps checking it.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${2:-$repo/build-fuzz}
jobs=${JOBS:-2}
targets="fuzz_protocol fuzz_replypath fuzz_simcommands"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run-fuzz.sh: clang++ is not installed (Debian: clang, libclang-rt-14-dev)" >&2
    exit 1
fi
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$repo" -B "$build_dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DLUMATROL_BUILD_FUZZERS=ON -DLUMATROL_BUILD_BENCHMARKS=OFF \
    -DBUILD_TESTING=OFF >/dev/null
# shellcheck disable=SC2086 # one word per target
cmake --build "$build_dir" -j"$jobs" --target $targets >/dev/null

# A small quarantine, so that the RSS limit below catches a real leak instead of ASan's own hoard.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:quarantine_size_mb=64"
LSAN_OPTIONS="suppressions=$repo/scripts/lsan-qt.supp:print_suppressions=0"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

status=0
for target in $targets; do
    name=${target#fuzz_}
    # The protocol target reads what the reply path reads, so it starts from the same seeds.
    case $name in
    protocol) seeds=replypath ;;
    *) seeds=$name ;;
    esac
    work="$build_dir/fuzz-corpus/$name"
    findings="$build_dir/fuzz-findings/$name"
    rm -rf "$findings"
    mkdir -p "$work" "$findings"
    log="$build_dir/$target.log"
    echo "== $target for ${seconds}s"
    if "$build_dir/fuzz/$target" "$work" "$repo/fuzz/corpus/$seeds" "$repo/fuzz/regressions/$name" \
        -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=768 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$log" 2>&1; then
        grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
    else
        status=1
        echo "$target found a fault; its input is in $findings/:" >&2
        ls "$findings" >&2
        grep -E -A25 'ERROR|runtime error|fuzz_[a-z]+:' "$log" | head -n 60 >&2
    fi
done
exit $status
