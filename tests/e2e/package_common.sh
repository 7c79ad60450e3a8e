# shellcheck shell=bash
# Shared by the package checks; sourced, not run. Expects $debs_dir, the folder package_build wrote into.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The .deb of package $1.
deb_of() {
    local found=("$debs_dir/$1"_*.deb)
    [ -f "${found[0]}" ] || fail "no package $1 in $debs_dir"
    echo "${found[0]}"
}
