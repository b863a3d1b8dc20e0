#!/usr/bin/env bash
# Fuzz smoke run of the 3DS reader: scripts/fuzz.sh BUILD_DIR [RUNS]
# BUILD_DIR is a clang build with -DKELMAR_FUZZ=ON. The corpus starts from
# the small samples and hand-made seeds; exits non-zero on a crash, a leak
# or a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/fuzz.sh BUILD_DIR [RUNS]}
runs=${2:-200000}
target=$build/tools/fuzz/kelmar-fuzz-reader
[ -x "$target" ] || { echo "fuzz.sh: $target not built (configure with -DKELMAR_FUZZ=ON and clang)" >&2; exit 2; }

corpus=$build/fuzz-corpus
mkdir -p "$corpus"
for f in cube three glass leaf; do
  [ -f "$build/samples/$f.3ds" ] && cp "$build/samples/$f.3ds" "$corpus/"
done
"$build/tools/fuzz/kelmar-fuzz-seeds" "$corpus"

# One process, fixed runs; files up to 4 KB keep each run short. Crashing
# inputs are kept in the build folder.
mkdir -p "$build/fuzz-artifacts"
log=$build/fuzz.log
set +e
"$target" -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$build/fuzz-artifacts/" "$corpus" >"$log" 2>&1
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$log" >&2
  echo "fuzz.sh: the reader failed (exit $rc); inputs in $build/fuzz-artifacts/" >&2
  exit "$rc"
fi
grep -E '^(Done|stat::)' "$log"
