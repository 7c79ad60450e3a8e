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

# The package that holds the shared library file $1 (a glob) on this machine: the names change between releases
# (libqt5core5a on Debian 12, libqt5core5t64 on Debian 13; libtango9, libtango10).
library_package() {
    local owners
    owners="$(dpkg-query -S "*/$1" 2>/dev/null)" || fail "no installed package holds $1"
    sed -n '1s/:.*//p' <<<"$owners"
}

# Waits up to 10 s for a started program's log to show the text, or for the program to end.
wait_for_log() {
    local pid="$1" log="$2" text="$3"
    for _ in $(seq 100); do
        grep -q "$text" "$log" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "$text" "$log"
}
