#!/usr/bin/env bash
# Checks that every C++ file is formatted as .clang-format says and that every shell script passes shellcheck.
# Changes nothing; prints what to fix and exits non-zero when something is off.
#
# Debian 12 has clang-format 14 and Debian 13 clang-format 19; the tree is kept so that both leave it as it is.
# The two differ on a few constructs, which are written the way both agree on: a lambda followed by further
# arguments is named first (14 breaks the call before its first argument), and a zeroed struct is "= {}" (14
# reads "struct stat info{}" as a definition).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

status=0
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
    echo "check-style.sh: run clang-format -i on the files above ($(clang-format --version | sed 's/^.*version /clang-format /'));" \
        "see this script's header for what clang-format 14 and 19 format differently" >&2
    status=1
fi

mapfile -t scripts < <(git ls-files '*.sh' '*.bash' .ci/run)
if ! shellcheck "${scripts[@]}"; then
    echo "check-style.sh: shellcheck found the problems above" >&2
    status=1
fi
exit $status
