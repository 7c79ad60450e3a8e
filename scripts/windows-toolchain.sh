# shellcheck shell=bash
# The Windows cross toolchain: Debian's MinGW-w64, NSIS and Wine, and Qt 5 and Qwt built from Debian's own source
# packages into a cache that later runs reuse. Sourced by build-windows.sh and the Windows tests; expects $repo.

# shellcheck source=scripts/common.sh
source "${repo:?}/scripts/common.sh"

windows_cache="${LUMATROL_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumatrol/windows-toolchain}"
qt_prefix="$windows_cache/qt5"
qwt_prefix="$windows_cache/qwt"
cross_host=x86_64-w64-mingw32

# Debian's default MinGW compilers use Windows threads, without std::thread; the posix-threads flavour is the one
# the toolchain is built with. Qt's build calls the plain names, so they point at that flavour here, without
# touching the system's alternatives.
use_posix_mingw() {
    local bin="$windows_cache/bin" tool
    mkdir -p "$bin"
    for tool in gcc g++; do
        ln -sf "/usr/bin/$cross_host-$tool-posix" "$bin/$cross_host-$tool"
    done
    case ":$PATH:" in
    *":$bin:"*) ;;
    *) PATH="$bin:$PATH" ;;
    esac
}

# True once Qt, Qt Serial Port and Qwt are all in the cache.
windows_toolchain_ready() {
    [ -f "$windows_cache/ready" ]
}

install_cross_packages() {
    local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis wine64
        dpkg-dev cmake ninja-build perl python3 xvfb xdotool x11-utils)
    local missing=() package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    say "installing: ${missing[*]}"
    local as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# apt-get source with a private list of deb-src lines for the mirror and release apt already uses, so the
# machine's own apt configuration is left as it is.
fetch_debian_source() {
    local package="$1" into="$2"
    local apt_dir="$windows_cache/apt"
    mkdir -p "$apt_dir/lists/partial" "$into"
    if [ ! -f "$apt_dir/sources.list" ]; then
        local mirror suite
        mirror="$(sed -n 's/^URIs: *\([^ ]*debian\)\/*$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n 1)"
        [ -n "$mirror" ] || mirror="$(awk '$1 == "deb" && $2 ~ /debian\/?$/ { print $2; exit }' /etc/apt/sources.list)"
        [ -n "$mirror" ] || die "no Debian mirror in this machine's apt sources"
        # shellcheck disable=SC1091 # the system's own file
        suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
        echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
    fi
    local apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
        -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
    compgen -G "$apt_dir/lists/*_Sources*" >/dev/null || apt-get "${apt_options[@]}" update >&2
    (cd "$into" && apt-get "${apt_options[@]}" source "$package" >"$into/fetch.log" 2>&1) ||
        die "apt-get source $package failed (see $into/fetch.log)"
}

# A clean copy of Debian's source package $1 unpacked in $2; prints the path of its tree.
fresh_source() {
    rm -rf "$2"
    fetch_debian_source "$1" "$2"
    find "$2" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

build_qtbase() {
    local work="$windows_cache/src/qtbase"
    [ -x "$qt_prefix/bin/qmake" ] && return 0
    local tree
    tree="$(fresh_source qtbase-opensource-src "$work")"
    say "building Qt for Windows from $(basename "$tree") (several minutes)"
    # Debian's source drops the Wintab header, hence no tablet events.
    (cd "$tree" && ./configure -xplatform win32-g++ -device-option "CROSS_COMPILE=$cross_host-" \
        -prefix "$qt_prefix" -release -opensource -confirm-license -nomake examples -nomake tests -no-opengl \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz -no-dbus -no-icu -no-feature-sql \
        -no-feature-tabletevent >"$work/configure.log" 2>&1) || die "Qt's configure failed (see $work/configure.log)"
    (cd "$tree" && make -j"$(nproc)" >"$work/make.log" 2>&1 && make install >>"$work/make.log" 2>&1) ||
        die "building Qt failed (see $work/make.log)"
}

build_qtserialport() {
    local work="$windows_cache/src/qtserialport"
    [ -f "$qt_prefix/lib/cmake/Qt5SerialPort/Qt5SerialPortConfig.cmake" ] && return 0
    local tree
    tree="$(fresh_source qtserialport-opensource-src "$work")"
    say "building Qt Serial Port for Windows"
    (cd "$tree" && "$qt_prefix/bin/qmake" && make -j"$(nproc)" && make install) >"$work/make.log" 2>&1 ||
        die "building Qt Serial Port failed (see $work/make.log)"
}

build_qwt() {
    local work="$windows_cache/src/qwt"
    [ -f "$qwt_prefix/lib/qwt-qt5.dll" ] && return 0
    # Debian's source applies its own patches on unpacking; 06_ftbs is the one Qt 5.15 needs.
    local tree
    tree="$(fresh_source qwt "$work")"
    say "building Qwt for Windows"
    # Widgets and plots only: Qt is built without OpenGL and SVG, and no designer plugin is needed. Debian's
    # build flags are for Linux's linker, not MinGW's.
    sed -i -E -e "s|^( *QWT_INSTALL_PREFIX *=).*|\1 $qwt_prefix|" -e '/dpkg-buildflags/d' \
        -e 's/^(QWT_CONFIG\s*\+=\s*Qwt(Designer|Svg|OpenGL|MathML|Examples|Playground|Tests)\b)/#\1/' \
        "$tree/qwtconfig.pri"
    (cd "$tree" && "$qt_prefix/bin/qmake" qwt.pro && make -j"$(nproc)" && make install) >"$work/make.log" 2>&1 ||
        die "building Qwt failed (see $work/make.log)"
    cp "$tree/COPYING" "$qwt_prefix/Qwt-License.txt"
}

build_toolchain() {
    windows_toolchain_ready && return 0
    mkdir -p "$windows_cache"
    use_posix_mingw
    local started=$SECONDS
    build_qtbase
    build_qtserialport
    build_qwt
    date -u +%FT%TZ >"$windows_cache/ready"
    say "Windows toolchain ready in $windows_cache ($((SECONDS - started)) s)"
}
