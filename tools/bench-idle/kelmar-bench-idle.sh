#!/usr/bin/env bash
# Processor time of the viewer while nobody touches it, under its own Xvfb
# and openbox: in front (the model standing still), in the background
# (another window focused) and minimised, with presentation paced to the
# display and with pacing off ([Default] VSync=0). Prints per cent of one
# core for the viewer and for the X server, and the viewer's own frame rate.
#   kelmar-bench-idle.sh KELMAR MODEL [SECONDS]   (default 5 s per state)
set -uo pipefail
KELMAR=$(realpath "$1") MODEL=$(realpath "$2") SECS=${3:-5}

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/xsession.sh"
scratch kelmar-idle
start_x || exit 1
cd "$work"

ticks=$(getconf CLK_TCK)
# User + system clock ticks of a process so far.
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# Per cent of one core that process $1 used during the next $SECS seconds.
measure() {
  local a b
  a=$(cpu "$1")
  sleep "$SECS"
  b=$(cpu "$1")
  awk -v d=$((b - a)) -v t="$ticks" -v s="$SECS" 'BEGIN { printf "%6.1f", 100 * d / t / s }'
}
# The last frame rate the viewer reported.
fps() { grep -a 'Frames per second' "$1" | tail -n1 | awk '{print $NF}'; }

run() {
  local label=$1 vsync=$2
  export XDG_CONFIG_HOME="$work/config-$label"
  mkdir -p "$XDG_CONFIG_HOME/kelmar"
  [ -n "$vsync" ] && printf '[Default]\nVSync=%s\n' "$vsync" >"$XDG_CONFIG_HOME/kelmar/zylhw.ini"
  KELMAR_FPS_LOG=1 "$KELMAR" "$MODEL" >/dev/null 2>"$work/err-$label.log" &
  local kpid=$!
  pids+=($kpid)
  local win
  win=$(visible_window 20 '^ZYL Data Translation')
  [ -n "$win" ] || { echo "no viewer window" >&2; exit 1; }
  xdotool windowactivate --sync "$win" >/dev/null 2>&1
  sleep 3.5  # past start-up and one frame-rate period
  local front frontX
  measure "$xpid" >"$work/x" &
  local mpid=$!
  front=$(measure "$kpid")
  wait "$mpid"
  frontX=$(cat "$work/x")
  local rate
  rate=$(fps "$work/err-$label.log")
  xmessage -geometry 200x80+700+600 other >/dev/null 2>&1 &
  local other=$!
  pids+=($other)
  local owin
  owin=$(visible_window 10 '^xmessage$')
  # The window manager may take a moment: the other window must really
  # have the focus before the background is measured.
  for _ in $(seq 20); do
    xdotool windowactivate --sync "$owin" >/dev/null 2>&1
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$owin" ] && break
    sleep 0.2
  done
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$owin" ] || echo "warning: the other window did not take the focus" >&2
  sleep 1
  local back
  back=$(measure "$kpid")
  xdotool windowminimize --sync "$win" >/dev/null 2>&1
  sleep 1
  local mini
  mini=$(measure "$kpid")
  printf '%-12s %8s %6s %12s %10s %8s\n' "$label" "$front" "$frontX" "${rate:-?}" "$back" "$mini"
  kill "$kpid" "$other" 2>/dev/null
  wait "$kpid" 2>/dev/null
}

echo "model $(basename "$MODEL"), $SECS s per state; per cent of one core"
printf '%-12s %8s %6s %12s %10s %8s\n' "pacing" "front" "X" "front fps" "background" "minimised"
run paced ""
run unpaced 0
