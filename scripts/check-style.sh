#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says and that every shell script passes shellcheck.
# Changes nothing; prints what to fix and exits non-zero when something is off.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "check-style.sh: run clang-format -i on the files above" >&2
    status=1
fi

mapfile -t scripts < <(git ls-files '*.sh' '*.bash' .ci/run)
if ! shellcheck "${scripts[@]}"; then
    echo "check-style.sh: shellcheck found the problems above" >&2
    status=1
fi
exit $status
