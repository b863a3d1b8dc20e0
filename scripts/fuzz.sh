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

# One process, fixed runs; files up to 4 KB keep each run short.
"$target" -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>&1 |
  grep -v '^#[0-9]*[[:space:]]*\(NEW\|REDUCE\|pulse\)' || true
exit "${PIPESTATUS[0]}"
