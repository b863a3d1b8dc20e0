#!/usr/bin/env bash
# The C++ formatting of the project's own sources (.clang-format):
#   scripts/format.sh --check   lists what clang-format would change and exits
#                               non-zero when any file differs (nothing is written)
#   scripts/format.sh --apply   rewrites the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in
  --check) args=(--dry-run -Werror) ;;
  --apply) args=(-i) ;;
  *) echo "usage: scripts/format.sh --check | --apply" >&2; exit 2 ;;
esac
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/deps.sh installs it)" >&2; exit 2; }
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
[ ${#files[@]} -gt 0 ] || exit 0
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 32 clang-format --style=file "${args[@]}"; then
  [ "$mode" = --check ] && echo "format: the files above differ from .clang-format (scripts/format.sh --apply)" >&2
  exit 1
fi
