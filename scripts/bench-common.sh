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

# mate_photographs BENCH [FILE...]: mate-backgrounds' photographs (every one,
# or the files named), separated by colons; says so loudly and ends the
# script when the package is missing.
mate_photographs() {
  local bench=$1 folder=/usr/share/backgrounds/mate/nature name
  shift
  [ -d "$folder" ] || { echo "######## $bench: the photographs (mate-backgrounds) are missing: run scripts/install-bench-deps.sh ########" >&2; exit 1; }
  if [ $# -eq 0 ]; then
    printf '%s:' "$folder"/*.jpg
  else
    for name in "$@"; do printf '%s:' "$folder/$name"; done
  fi
}
