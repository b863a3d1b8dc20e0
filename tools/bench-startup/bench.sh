#!/usr/bin/env bash
# Launch to first frame of the viewer as a user sees it: an Xvfb of its own
# (1024x768x24, no window manager), a fresh settings folder, and
# kelmar-startup-probe timing each run from exec to the first picture of the
# model in the window, with the viewer's peak memory then; medians of RUNS
# runs. Without MODEL: large.3ds (aims: 100 ms), then the peak memory of
# the textured cube (aim: 40 MB) and of a model of 2,688 small textured
# objects written by kelmar-bench-model --many-objects (aim: 120 MB), and
# all three together at the end, with the many-object model's memory per
# object beyond the cube's viewer and its points and faces (aim: 20 KB).
#   tools/bench-startup/bench.sh [BUILD_DIR] [RUNS] [MODEL]
#   (default build, 7)
set -euo pipefail
build=${1:-build}
runs=${2:-7}
models=("${3:-$build/samples/large.3ds}")
viewer=$build/app/kelmar
probe=$build/tools/bench-startup/kelmar-startup-probe
writer=$build/tools/bench-model/kelmar-bench-model
for f in "$viewer" "$probe"; do
  [ -x "$f" ] || { echo "no $f: build first (scripts/build.sh $build)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "needs Xvfb (Debian package xvfb)" >&2; exit 1; }

work=$(mktemp -d -t kelmar-startup.XXXXXX)
xpid=""
cleanup() {
  [ -z "$xpid" ] || { kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"

many=""
if [ -z "${3:-}" ]; then
  models+=("$build/samples/cube.3ds")
  if [ -x "$writer" ]; then
    mkdir -p "$work/many"
    "$writer" --many-objects "$work/many" >"$work/many.txt" && many=$work/many/many.3ds && models+=("$many")
  else
    echo "(no $writer: no many-object model)"
  fi
fi
declare -A peaks
for model in "${models[@]}"; do
  [ -f "$model" ] || { echo "no model $model" >&2; exit 1; }
  echo "kelmar $model: exec to the window's first picture of the model, $runs runs"
  # One run first, not counted: the file and the libraries into the page
  # cache, fontconfig's cache, as on a machine where the viewer has run before.
  "$probe" --runs 1 "$viewer" "$model" >/dev/null 2>&1
  "$probe" --runs "$runs" ${STARTUP_SAVE:+--save "$STARTUP_SAVE"} "$viewer" "$model" 2>"$work/probe.err" |
    tee "$work/probe.out" || { cat "$work/probe.err" >&2; exit 1; }
  peaks[$model]=$(sed -n 's/^median of .* peak memory \([0-9.]*\) MB$/\1/p' "$work/probe.out")
done
[ -n "${3:-}" ] && exit 0
# The figures of the memory aims together: the viewer's peak at the first
# picture, and for the many-object model what it holds per object beyond
# the textured cube's viewer (Qt, the library, the window) and the points
# and faces themselves (as kelmar-bench-model counts them).
echo "viewer's peak memory at the first picture, medians of $runs runs:"
printf '  %-36s %7.1f MB\n' "large.3ds" "${peaks[${models[0]}]}"
cube=${peaks[$build/samples/cube.3ds]}
printf '  %-36s %7.1f MB (aim: at most 40 MB)\n' "cube.3ds" "$cube"
if [ -n "$many" ]; then
  read -r objects own < <(sed -n 's/^\([0-9]*\) objects, .* need \([0-9.]*\) MB$/\1 \2/p' "$work/many.txt")
  printf '  %-36s %7.1f MB (aim: under 120 MB)\n' "$objects objects (kelmar-bench-model)" "${peaks[$many]}"
  awk -v p="${peaks[$many]}" -v c="$cube" -v o="$own" -v n="$objects" 'BEGIN {
    printf "    beyond the cube'"'"'s viewer and its points and faces (%.1f MB): %.1f KB per object (aim: at most 20 KB)\n",
           o, (p - c - o) * 1e3 / n }'
fi
