# Shared by scripts/run, scripts/test and scripts/fuzz: install what is missing, then build.
# shellcheck shell=bash

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

PACKAGES=(g++ make cmake qt6-base-dev qt6-serialport-dev qt6-translations-l10n fonts-wqy-zenhei)
# The test that closes the program's window: a virtual X display and its input tools.
PACKAGES+=(xvfb xdotool libx11-dev)
# The instrumented builds: clang for both sanitizers and for libFuzzer, and its runtimes.
CLANG_PACKAGES=(clang libclang-rt-14-dev)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "$(basename "$0"): need root or sudo to run: $*" >&2
        exit 1
    fi
}

install_missing() {
    local missing=()
    local pkg
    for pkg in "${PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
            || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Tries to install clang; true when clang++ can be used afterwards.
have_clang() {
    (install_missing "${CLANG_PACKAGES[@]}") >&2 || true
    command -v clang++ >/dev/null 2>&1
}

# build [CMAKE ARGUMENTS...]: configures BUILD_DIR with them and builds it.
build() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}
