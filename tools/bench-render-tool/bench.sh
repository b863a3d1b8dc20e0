#!/usr/bin/env bash
# Time and peak memory of kelmar-render -s 256 as a whole process (start,
# read, prepare, draw, PNG, exit), median of RUNS runs, on the textured
# cube and on large.3ds; next to `f3d --output` on the same files when f3d
# is installed (run under xvfb-run, as it needs a display).
#   tools/bench-render-tool/bench.sh [BUILD_DIR] [RUNS]   (default build, 5)
# RENDER_ARGS adds options to every kelmar-render run (for example
# RENDER_ARGS='--supersample 1' for the picture without smoothing).
set -euo pipefail
build=${1:-build}
runs=${2:-5}
read -r -a extra <<<"${RENDER_ARGS:-}"
tool=$build/tools/render/kelmar-render
samples=$build/samples
[ -x "$tool" ] || { echo "no $tool: build first (scripts/build.sh $build)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d -t kelmar-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Median of the numbers on standard input.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs "$@" RUNS times under /usr/bin/time -v; prints "MS MB" (medians of
# wall-clock milliseconds and of peak resident megabytes).
measure() {
  local i ms=() mb=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" ||
      { cat "$work/err.txt" >&2; echo "failed: $*" >&2; return 1; }
    end=$(date +%s%N)
    # Wall-clock time taken here: /usr/bin/time prints it to 10 ms only.
    ms+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.1f", (b - a) / 1e6}')")
    mb+=("$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.txt")")
  done
  echo "$(printf '%s\n' "${ms[@]}" | median) $(printf '%s\n' "${mb[@]}" | median)"
}

f3d=""
if command -v f3d >/dev/null && command -v xvfb-run >/dev/null; then f3d=$(command -v f3d); fi

printf 'kelmar-render -s 256%s, whole process, median of %d runs (aims: cube 50 ms / 30 MB, large 300 ms / 150 MB)\n' \
  "${RENDER_ARGS:+ $RENDER_ARGS}" "$runs"
printf '%-10s %10s %10s' model ms "peak MB"
[ -n "$f3d" ] && printf ' %10s %10s %8s %8s' "f3d ms" "f3d MB" "time x" "mem x"
printf '\n'
for model in cube large; do
  read -r ms mb <<<"$(measure "$tool" -s 256 "${extra[@]}" "$samples/$model.3ds" "$work/$model.png")"
  printf '%-10s %10s %10s' "$model.3ds" "$ms" "$mb"
  if [ -n "$f3d" ]; then
    if read -r fms fmb <<<"$(measure xvfb-run -a "$f3d" --resolution=256,256 --output="$work/$model-f3d.png" \
                             "$samples/$model.3ds" 2>/dev/null)"; then
      printf ' %10s %10s %8s %8s' "$fms" "$fmb" "$(awk -v a="$fms" -v b="$ms" 'BEGIN {printf "%.2f", a / b}')" \
        "$(awk -v a="$fmb" -v b="$mb" 'BEGIN {printf "%.2f", a / b}')"
    else
      printf ' %10s' "f3d failed"
    fi
  fi
  printf '\n'
done
[ -n "$f3d" ] || echo "(f3d is not installed: no comparison; the f3d columns need f3d and xvfb-run)"
[ -z "$f3d" ] || echo "(f3d's figures include xvfb-run and its X server; ratios are f3d / kelmar-render)"
