#!/usr/bin/env bash
# kelmar-render against the viewer: the viewer's F12 capture of its start
# view (under its own Xvfb) and kelmar-render's picture of the same view
# (yaw 0, pitch 0, 640x480) must agree, away from the two text lines the
# viewer writes over its picture.
#   viewer_compare.sh KELMAR KELMAR_RENDER SAMPLES
set -uo pipefail
KELMAR=$(realpath "$1") RENDER=$(realpath "$2") SAMPLES=$(realpath "$3")

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xsession.sh"
scratch kelmar-compare
fail() { echo "FAIL: $*" >&2; exit 1; }

start_x "$work/xvfb.log" || fail "no X session"
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
cd "$work"

for model in cube glass crate fence; do
  path="$SAMPLES/$model.3ds"
  mkdir "$work/$model" && cd "$work/$model"
  "$KELMAR" "$path" >out.log 2>err.log &
  kpid=$!
  pids+=($kpid)
  win=$(visible_window 20 "^ZYL Data Translation -  $path\$")
  [ -n "$win" ] || fail "$model: no viewer window"
  sleep 0.5
  for attempt in 1 2 3; do
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers F12
    wait_for 5 bash -c "[ \"\$(stat -c %s Screen00.bmp 2>/dev/null)\" = 921654 ]" && break
  done
  [ "$(stat -c %s Screen00.bmp 2>/dev/null)" = 921654 ] || fail "$model: no 640x480 capture after F12"
  sleep 0.2
  kill "$kpid" 2>/dev/null

  "$RENDER" --yaw 0 --pitch 0 --size 640x480 "$path" tool.png || fail "$model: kelmar-render failed"
  # Rows 30 to 449: below the counts line, above the status line.
  convert Screen00.bmp -crop 640x420+0+30 +repage viewer.png
  convert tool.png -crop 640x420+0+30 +repage tool-crop.png
  differ=$(compare -metric AE -fuzz 1% viewer.png tool-crop.png null: 2>&1)
  drawn=$(convert tool-crop.png -fill black +opaque '#000033' -fill white -opaque '#000033' -negate \
          -format '%[fx:int(mean*w*h+0.5)]' info:)
  echo "$model: $differ of 268800 pixels differ; the model covers $drawn"
  [ "$drawn" -gt 10000 ] || fail "$model: the model covers only $drawn pixels"
  [ "${differ%%.*}" -le 270 ] || fail "$model: $differ pixels differ from the viewer's capture"
  cd "$work"
done
echo "the viewer's captures and kelmar-render agree"
