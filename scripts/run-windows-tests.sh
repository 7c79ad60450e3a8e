#!/usr/bin/env bash
# The Windows build under Wine: cross-builds it (scripts/build-windows.sh), runs its QtTest suites, installs the
# installer silently, clicks through the installed panel against the Linux simulator in a virtual X server, and
# uninstalls it again. Everything runs in a Wine prefix and an X server made for this run.
#
#   scripts/run-windows-tests.sh [WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]]
#
# Says on one line that it skipped them when the toolchain cache is missing (build it once with
# scripts/build-windows.sh --toolchain-only). Run it in a network namespace of its own (run-tests.sh does):
# Wine's server makes the sockets, so the prefix's server must live there too.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=scripts/windows-toolchain.sh
source "$repo/scripts/windows-toolchain.sh"

windows_build="${1:-$repo/build-windows}"
# shellcheck disable=SC2031 # set by common.sh, not in a subshell
linux_build="${2:-$build_dir}"

if ! windows_toolchain_ready; then
    say "skipped the Windows tests: no Windows toolchain in $windows_cache (scripts/build-windows.sh --toolchain-only builds it once)"
    exit 0
fi
for tool in wine wineboot winepath makensis Xvfb xdotool "$cross_host-g++-posix"; do
    command -v "$tool" >/dev/null || {
        say "skipped the Windows tests: $tool is missing (scripts/build-windows.sh installs it)"
        exit 0
    }
done

"$repo/scripts/build-windows.sh" "$windows_build"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lumatrol-wine-tests.XXXXXX")"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
x_server=""
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$x_server" ] && kill "$x_server" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# A virtual X server of the run's own, on a display it picks and names through a FIFO.
mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
x_server=$!
read -r -t 15 display <"$scratch/display" || die "Xvfb reported no display (see $scratch/xvfb.log)"
export DISPLAY=":$display"

say "making a Wine prefix for the run"
wineboot --init </dev/null >"$scratch/wineboot.log" 2>&1
# A Windows desk has Arial, Courier New and its sans-serif interface fonts; a new prefix has none of them, so it
# gets Debian's fonts of the same metrics in their place.
for font in "Arial=Liberation Sans" "Courier New=Liberation Mono" "MS Shell Dlg 2=Liberation Sans" \
    "MS Shell Dlg=Liberation Sans" "Tahoma=Liberation Sans" "Segoe UI=Liberation Sans"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v "${font%%=*}" \
        /t REG_SZ /d "${font#*=}" /f </dev/null >/dev/null 2>&1
done
# The cross-built suites find Qt, Qwt and MinGW's runtime where they were built.
WINEPATH="$(winepath -w "$qt_prefix/bin");$(winepath -w "$qwt_prefix/lib")"
for runtime in libstdc++-6.dll libwinpthread-1.dll; do
    WINEPATH="$WINEPATH;$(winepath -w "$(dirname "$("$cross_host-g++-posix" -print-file-name="$runtime")")")"
done
export WINEPATH

failed=()
say "running the Windows suites under Wine"
(cd "$windows_build" && ctest --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$(nproc)}") ||
    failed+=(suites)

installer="$(ls "$windows_build"/lumatrol-*-win64.exe)"
installed="$WINEPREFIX/drive_c/Program Files/Lumatrol"
say "installing $(basename "$installer") silently"
wine "$installer" /S </dev/null >/dev/null 2>&1 || failed+=(install)
for file in lumatrol-driver.exe lumatrolctl.exe Qt5Core.dll platforms/qwindows.dll licenses/NOTICES.txt; do
    [ -f "$installed/$file" ] || {
        say "the installer left no $file" >&2
        failed+=(install)
    }
done
compgen -G "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/*/Lumatrol Driver.lnk" \
    >/dev/null || {
    say "the installer made no Start-menu entry" >&2
    failed+=(start-menu)
}

say "clicking through the installed panel against the simulator"
/usr/bin/python3 "$repo/tests/e2e/panel_e2e.py" --wine "$WINEPREFIX" --panel "$installed/lumatrol-driver.exe" \
    --sim "$linux_build/sim/lumatrol-sim" --address 127.0.0.41 --out "$windows_build/click-through" ||
    failed+=(click-through)

say "uninstalling"
wine "$installed/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || failed+=(uninstall)
# The uninstaller runs on from a copy of itself; it is done when the folder is gone.
for _ in $(seq 150); do
    [ -e "$installed" ] || break
    sleep 0.2
done
[ ! -e "$installed" ] || {
    say "the uninstaller left $(find "$installed" | wc -l) files behind" >&2
    failed+=(uninstall)
}

if ((${#failed[@]})); then
    say "Windows tests failed: ${failed[*]}" >&2
    exit 1
fi
say "Windows tests passed"
