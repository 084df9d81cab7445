#!/usr/bin/env bash
# Checks C and C++ files against .clang-format and changes nothing: lists
# every file that formatting would change, with the places, and exits 1 when
# there is one.
#
#   check-format.sh              files changed since the branch left main
#   check-format.sh --since REV  files changed since REV (committed or not)
#   check-format.sh --all        every file of the tree
#   check-format.sh FILE...      these files
#
# To format a file: clang-format -i FILE (the whole tree is formatted once,
# in a commit of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is missing (apt-get install clang-format)" >&2; exit 2; }

sources() { grep -E '\.(c|cc|cpp|h|hpp)$' || true; }
case "${1:-}" in
  --all) mapfile -t files < <(git ls-files | sources) ;;
  --since)
    [ $# -eq 2 ] || { echo "check-format: --since REV" >&2; exit 2; }
    mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$2" | sources) ;;
  "")
    base=$(git merge-base HEAD main 2>/dev/null || git rev-parse HEAD)
    mapfile -t files < <({ git diff --name-only --diff-filter=ACMR "$base"; git ls-files --others --exclude-standard; } | sources | sort -u) ;;
  -*) sed -n '2,13p' "$0" >&2; exit 2 ;;
  *) files=("$@") ;;
esac

unformatted=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! clang-format --dry-run --Werror "$file" 2>"${TMPDIR:-/tmp}/check-format.$$"; then
    unformatted=$((unformatted + 1))
    echo "$file:"
    grep -E '^[^ ].*: error:' "${TMPDIR:-/tmp}/check-format.$$" | sed 's/: error: code should be clang-formatted.*//; s/^/  /' | head -n 20
  fi
done
rm -f "${TMPDIR:-/tmp}/check-format.$$"
echo "check-format: ${#files[@]} files checked, $unformatted would change"
[ "$unformatted" -eq 0 ]
