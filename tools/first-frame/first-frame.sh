#!/usr/bin/env bash
# Launch to first frame: starts the viewer on a model under its own Xvfb and
# reports how long after the launch the window first showed the model.
#   tools/first-frame/first-frame.sh [KELMAR [MODEL [RUNS]]]
# Defaults: build/app/kelmar, build/samples/large.3ds, 5 runs. Each run
# prints the time at which the window was first found and the interval in
# which its picture first showed something other than the background (the
# picture is sampled with ImageMagick as fast as it can be, so the first
# frame lies between the last sample without it and the first with it);
# the last line gives the median of the upper bounds.
set -euo pipefail
cd "$(dirname "$0")/../.."
kelmar=${1:-build/app/kelmar}
model=${2:-build/samples/large.3ds}
runs=${3:-5}
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "first-frame.sh: $tool is missing (scripts/deps.sh installs it)" >&2; exit 2; }
done
[ -x "$kelmar" ] || { echo "first-frame.sh: no $kelmar (build first)" >&2; exit 2; }
[ -f "$model" ] || { echo "first-frame.sh: no $model" >&2; exit 2; }
model=$(cd "$(dirname "$model")" && pwd)/$(basename "$model")
kelmar=$(cd "$(dirname "$kelmar")" && pwd)/$(basename "$kelmar")

work=$(mktemp -d -t kelmar-first-frame.XXXXXX)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 150); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "first-frame.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"

now() { echo $(( $(date +%s%N) / 1000000 )); }

# The mean red of the window's middle: the background (0, 0, 0.2) has none,
# the lit model plenty.
shows_model() {
  local red
  red=$(import -silent -window "$1" -gravity center -crop 64x64+0+0 +repage -format '%[fx:int(255*mean.r)]' info: 2>/dev/null) || return 1
  [ "${red:-0}" -gt 8 ]
}

uppers=()
for run in $(seq "$runs"); do
  start=$(now)
  (cd "$work" && exec "$kelmar" "$model" >"$work/out.log" 2>&1) &
  viewer=$!
  pids+=($viewer)
  window="" found=0 before=$start shown=0
  while [ $(( $(now) - start )) -lt 20000 ]; do
    if [ -z "$window" ]; then
      window=$(xdotool search --name 'ZYL Data Translation' 2>/dev/null | head -n1 || true)
      if [ -n "$window" ]; then found=$(now); before=$found; fi
      continue
    fi
    sample=$(now)
    if shows_model "$window"; then shown=$sample; break; fi
    before=$sample
  done
  kill "$viewer" 2>/dev/null || true
  wait "$viewer" 2>/dev/null || true
  if [ "$shown" -eq 0 ]; then
    echo "run $run: the model did not show within 20 s" >&2
    tail -n 20 "$work/out.log" >&2
    exit 1
  fi
  printf 'run %d: window after %d ms, model shown between %d and %d ms\n' "$run" $((found - start)) \
    $((before - start)) $((shown - start))
  uppers+=($((shown - start)))
done
median=$(printf '%s\n' "${uppers[@]}" | sort -n | sed -n "$(( (${#uppers[@]} + 1) / 2 ))p")
echo "launch to first frame of $(basename "$model"): at most $median ms (median of $runs runs)"
