# shellcheck shell=bash
# Shared by the scripts in this folder; sourced, not run. Expects $repo to be set.

build_dir="${BUILD_DIR:-$repo/build}"
case "$build_dir" in
/*) ;;
*) build_dir="$PWD/$build_dir" ;;
esac

say() { printf '%s: %s\n' "$(basename "$0")" "$*"; }
die() {
    printf '%s: error: %s\n' "$(basename "$0")" "$*" >&2
    exit 1
}

# Started with sudo, the script installs packages as root but builds and runs the panel as the operator who
# called it, so the build tree, the settings and the X display stay theirs.
operator_is_other() { [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; }
as_operator() {
    if operator_is_other; then
        runuser -u "$SUDO_USER" -- "$@"
    else
        "$@"
    fi
}

# True while something listens on TCP address:port (IPv4). Reads the kernel's table, so checking does not
# take the one client slot of the simulator.
is_listening() {
    local a b c d
    IFS=. read -r a b c d <<<"$1"
    local key
    key="$(printf '%02X%02X%02X%02X:%04X' "$d" "$c" "$b" "$a" "$2")"
    awk -v key="$key" '$2 == key && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}
