# Sourced by the display benchmarks' run scripts.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_build BUILD_DIR DEFAULT_FOLDER TARGET...: configures the build folder
# (BUILD_DIR, or DEFAULT_FOLDER under the checkout when empty) if it has not
# been, builds the targets and leaves the folder in $build.
bench_build() {
  build=${1:-$root/$2}
  shift 2
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja >/dev/null
  fi
  cmake --build "$build" --target "$@" -- -j2 >/dev/null
}
