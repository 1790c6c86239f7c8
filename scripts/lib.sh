# Sourced by the scripts:
#   source scripts/lib.sh            (from the top of the tree)
#   source "$(dirname "$0")/lib.sh"  (from wherever the script was called)
# as_root CMD...         runs CMD as root (through sudo when not root)
# apt_get ARG...         apt-get ARG... as root, taking turns with the other
#                        scripts' apt calls
# apt_update_once        apt-get update, once for the whole script
# install_missing PKG... installs, with apt, those of the packages that are
#                        not installed yet; nothing when all of them are
# project_version        the version that project() in CMakeLists.txt gives,
#                        all four numbers: the one place it is typed
# project_release        its first two numbers, as titles and file names
#                        show it
# build_tree BUILD [OPTION...]
#                        configures (RelWithDebInfo, the options added) and
#                        builds everything in BUILD with all the cores
# job_count [N]          N parallel jobs (default: the cores), but at most 8,
#                        so that the MinGW and Qt builds fit a small machine
# windows_build_dir      the Windows build's directory, $ZHUVI_WINDOWS_BUILD_DIR
#                        or build-mingw, made if missing, as an absolute path
# configure_windows BUILD QT
#                        configures the MinGW cross build of everything, the
#                        window included, in BUILD/win with the Qt in QT
#                        (scripts/build-qt-mingw prints where it is)

zhuvi_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt and dpkg fail at once while another holds their locks, and CI builds
# Qt for MinGW while the other stages run: the scripts' own apt calls take
# turns on a lock of theirs.
apt_get() {
  local dir=/run/lock
  [ -d "$dir" ] || dir=/tmp
  as_root env DEBIAN_FRONTEND=noninteractive flock "$dir/zhuvi-apt.lock" apt-get "$@"
}

zhuvi_apt_updated=""
apt_update_once() {
  [ -n "$zhuvi_apt_updated" ] && return 0
  apt_get update -qq
  zhuvi_apt_updated=1
}

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_update_once
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

project_version() {
  local version
  version=$(sed -n 's/^project(zhuvi VERSION \([0-9.]*\)[ )].*/\1/p' "$zhuvi_root/CMakeLists.txt")
  if [ -z "$version" ]; then
    echo "no project(zhuvi VERSION ...) in $zhuvi_root/CMakeLists.txt" >&2
    return 1
  fi
  echo "$version"
}

project_release() {
  local version
  version=$(project_version) || return 1
  echo "$version" | cut -d. -f1,2
}

build_tree() {
  local build=$1
  shift
  cmake -S "$zhuvi_root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$build" -j"$(nproc)"
}

job_count() {
  local jobs=${1:-$(nproc)}
  [ "$jobs" -gt 8 ] && jobs=8
  echo "$jobs"
}

windows_build_dir() {
  local build=${ZHUVI_WINDOWS_BUILD_DIR:-build-mingw}
  mkdir -p "$build"
  (cd "$build" && pwd)
}

configure_windows() {
  local build=$1 qt=$2
  # Optimised as RelWithDebInfo is, without its debug information: the
  # programs ship stripped, and the tests run on what ships, so the debug
  # information would only be compiled, linked and thrown away. The tests'
  # own code at -O1 (see tests/CMakeLists.txt).
  cmake -S "$zhuvi_root" -B "$build/win" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DZHUVI_TEST_FLAGS="-O1" \
    -DCMAKE_TOOLCHAIN_FILE="$zhuvi_root/cmake/mingw-w64.cmake" \
    -DZHUVI_QT_MINGW_DIR="$qt" -DCMAKE_PREFIX_PATH="$qt" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$zhuvi_root/scripts/wine-run" \
    -DZHUVI_BUILD_GUI=ON -DZHUVI_BUILD_BENCH=OFF >/dev/null
}
