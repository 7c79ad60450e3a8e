#!/usr/bin/env bash
# Runs Debian's lintian on every package in DEBS_DIR: it must print nothing, no error and no warning. An override
# shipped in a package (usr/share/lintian/overrides) silences a tag only with its reason written beside it.
#
#   check_lintian.sh DEBS_DIR
set -euo pipefail

debs_dir="$1"
# shellcheck source=tests/e2e/package_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_common.sh"

status=0
for deb in "$debs_dir"/*.deb; do
    # lintian's note that it runs as root (as CI does) is about how it was started, not about the package.
    output="$(lintian "$deb" 2>&1 | grep -vx 'running with root privileges is not recommended!' || true)"
    if [ -n "$output" ]; then
        echo "FAIL: lintian on $(basename "$deb"):" >&2
        echo "$output" >&2
        status=1
    else
        echo "lintian $(basename "$deb"): clean"
    fi
done
exit $status
