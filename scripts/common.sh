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

# How many jobs a build (and a test run) may have at once: JOBS=N says so; otherwise a number
# already asked of CMake (CMAKE_BUILD_PARALLEL_LEVEL) or of make (-jN in MAKEFLAGS) holds;
# otherwise one a core.
job_count() {
    local n=${JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-}}
    if [ -z "$n" ] && [[ " ${MAKEFLAGS:-} " =~ [[:space:]](-j|--jobs=?)([0-9]+)[[:space:]] ]]; then
        n=${BASH_REMATCH[2]}
    fi
    n=${n:-$(nproc)}
    if ! [[ "$n" =~ ^[1-9][0-9]*$ ]]; then
        echo "$(basename "$0"): JOBS must be a number of jobs, not '$n'" >&2
        exit 2
    fi
    echo "$n"
}
JOB_COUNT=$(job_count)

# The arguments that bound a cmake --build. A make that runs this script shares its own jobs
# with it through MAKEFLAGS; a -j of ours would take it out of that share.
build_parallelism() {
    if [ -z "${JOBS:-}" ] && [[ "${MAKEFLAGS:-}" == *--jobserver* ]]; then
        return
    fi
    echo "-j $JOB_COUNT"
}

# configure [CMAKE ARGUMENTS...]: configures BUILD_DIR with them.
configure() {
    cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# compile [TARGET...]: builds those targets of BUILD_DIR, or all of it.
# shellcheck disable=SC2120 # the scripts that source this name the targets
compile() {
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    # shellcheck disable=SC2046 # "-j N", or nothing
    cmake --build "$BUILD_DIR" $(build_parallelism) "${targets[@]}"
}

# build [CMAKE ARGUMENTS...]: configures BUILD_DIR with them and builds all of it.
build() {
    configure "$@"
    compile
}
