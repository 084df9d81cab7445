#!/usr/bin/env bash
# Installs what is missing, builds Glasspane twice (normal, and with Address-
# and UndefinedBehaviorSanitizer) and runs the tests: every test in the normal
# build, the unit tests in the sanitizer build. On a CI machine (CI=true)
# warnings are errors, every C++ file must be formatted as .clang-format says,
# clang-tidy checks the platform layer and the common
# library, and the package is built, installed and tried (install-smoke.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/glasspane-ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-4G}
# Paths inside the tree count relative to it, so another clone reuses the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
# Debug information then names the folder the object was first built in; a
# test build does not need it to name this one.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

build() { # build DIR extra-cmake-args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

ci=0
[ "${CI:-}" = true ] && ci=1

status=0
echo "== normal build"
build "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLASSPANE_WERROR=$([ $ci = 1 ] && echo ON || echo OFF)
echo "== all tests"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --timeout 300) || status=1

if [ $ci = 1 ]; then
  echo "== formatting"
  bash scripts/check-format.sh --all || status=1
  echo "== clang-tidy on the platform layer and the common library"
  bash scripts/tidy.sh "$root/build" || status=1
  echo "== the package, installed and tried"
  bash scripts/install-smoke.sh deb "$root/build" || status=1
fi

if command -v clang++ >/dev/null; then
  # Each fuzz target a few seconds over its committed corpus: one that no
  # longer builds, or fails on a seed, is noticed.
  echo "== fuzz targets (clang), smoke runs"
  if cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DGLASSPANE_FUZZ=ON -DGLASSPANE_GUI=OFF >/dev/null &&
    cmake --build "$root/build-fuzz" -j "$jobs" --target glasspane_fuzz_targets; then
    (cd "$root/build-fuzz" && ctest -L fuzz --output-on-failure --timeout 300) || status=1
  else
    status=1
  fi
elif [ $ci = 1 ]; then
  echo "test: clang++ is missing, the fuzz targets can't be built" >&2
  status=1
fi

echo "== sanitizer build"
build "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DGLASSPANE_SANITIZE=ON
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$root/build-asan" && ctest -L unit -j "$jobs" --output-on-failure --timeout 900) || status=1
exit $status
