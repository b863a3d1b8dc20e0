# Sourced by the scripts that run the viewer under an X server of their own.
#   scratch PREFIX             a fresh folder in $work; it and the processes
#                              listed in $pids go at exit (last started first;
#                              KEEP_E2E=1 keeps the folder for a look)
#   wait_for SECONDS CMD...    runs CMD until it succeeds; false after SECONDS
#   start_x [LOG]              Xvfb (1024x768x24, its errors to LOG) and
#                              openbox; exports DISPLAY, sets $xpid; false
#                              with a message when either did not start
#   visible_window SECONDS RE  the first visible window whose name matches RE,
#                              waiting up to SECONDS; empty when none came

scratch() {
  work=$(mktemp -d -t "$1.XXXXXX")
  pids=()
  trap scratch_cleanup EXIT
}
scratch_cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${KEEP_E2E:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

start_x() {
  Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>"$work/display" 2>"${1:-/dev/null}" &
  xpid=$!
  pids+=($xpid)
  wait_for 15 test -s "$work/display" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  wait_for 15 xdotool get_num_desktops >/dev/null 2>&1 || { echo "openbox did not start" >&2; return 1; }
}

visible_window() {
  local end=$((SECONDS + $1)) win
  while :; do
    win=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n1)
    { [ -n "$win" ] || [ $SECONDS -ge $end ]; } && break
    sleep 0.1
  done
  echo "$win"
}
