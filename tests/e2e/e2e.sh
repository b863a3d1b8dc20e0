#!/usr/bin/env bash
# Whole-program tests: the real kelmar under its own Xvfb (and openbox),
# driven with xdotool, checked through its captures, its debug output
# (standard error) and its exit code.
#   e2e.sh KELMAR BMPPROBE SAMPLES SCENARIO   (E2E_DEPTH: the X screen depth, 24;
#   E2E_XVFB_ARGS: more options for Xvfb; E2E_SCREEN: its size, 1024x768)
set -uo pipefail
KELMAR=$1 PROBE=$2 SAMPLES=$3 SCENARIO=$4

# The program first, the X server last.
source "$(dirname "$0")/../../scripts/lib/xsession.sh"
scratch kelmar-e2e
note() { echo "-- $*"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- windows:" >&2
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)'" >&2
  done
  if [ -f "$work/err.log" ]; then
    echo "--- kelmar's debug output (last lines):" >&2
    tail -n ${E2E_LOG_LINES:-40} "$work/err.log" >&2
  fi
  exit 1
}

# --- the X server and the window manager ------------------------------------
SCREEN_SIZE=${E2E_SCREEN:-1024x768}
SCREEN_W=${SCREEN_SIZE%x*} SCREEN_H=${SCREEN_SIZE#*x}
Xvfb -displayfd 5 -screen 0 ${SCREEN_SIZE}x${E2E_DEPTH:-24} -nolisten tcp ${E2E_XVFB_ARGS:-} 5>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
pids+=($xvfb)
wait_for 60 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
openbox=$!
pids+=($openbox)
if ! wait_for 60 xdotool get_num_desktops >/dev/null 2>&1; then
  for p in xvfb openbox; do kill -0 "${!p}" 2>/dev/null && echo "$p runs" >&2 || echo "$p has ended" >&2; done
  tail -n 5 "$work/xvfb.log" "$work/openbox.log" >&2
  fail "openbox did not start on $DISPLAY"
fi

cd "$work"

# --- the program --------------------------------------------------------------
# The debug lines are shown only on request; the tests read them.
export KELMAR_DEBUG=1
start_kelmar() {
  "$KELMAR" "$@" >"$work/out.log" 2>"$work/err.log" &
  kpid=$!
  pids+=($kpid)
}

# The viewer on the cube in its window: sets `main`, the window's geometry
# (WIDTH, HEIGHT, ...) and `bar`, the height of the frame above the picture.
start_cube_window() {
  model="$SAMPLES/cube.3ds"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  eval "$(xdotool getwindowgeometry --shell "$main")"
  bar=$((HEIGHT - 480))
}

# First visible window whose name matches the pattern exactly, other than
# the window `except` (when set).
except=""
find_window() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -vx "${except:-none}" | head -n1
}
wait_window() {
  local pattern=$1 secs=${2:-20} end=$((SECONDS + ${2:-20}))
  win=""
  while [ -z "$win" ]; do
    kill -0 "$kpid" 2>/dev/null || fail "kelmar exited while waiting for '$pattern'"
    [ $SECONDS -lt $end ] || fail "no window '$pattern' after ${secs}s"
    win=$(find_window "$pattern")
    [ -n "$win" ] || sleep 0.1
  done
}

keys() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || true
  shift
  xdotool key --clearmodifiers --delay 60 "$@"
}

# Waits for kelmar to end; sets rc. Returns 1 on time-out.
wait_exit() {
  local end=$((SECONDS + ${1:-20}))
  while kill -0 "$kpid" 2>/dev/null; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
  wait "$kpid"
  rc=$?
}

# Answers the box `win` with Return, again if a busy machine lost the key,
# until `until_cmd` holds.
answer_box() {
  local box=$1; shift
  local attempt
  for attempt in 1 2 3; do
    keys "$box" Return
    wait_for 5 "$@" && return 0
  done
  fail "the box $box did not take Return"
}
# Minimises window $1 until the rest of the arguments, a command, holds: a
# window manager still taking the new window in may drop the request.
minimise() {
  local w=$1 attempt; shift
  for attempt in 1 2 3; do
    xdotool windowminimize "$w" 2>/dev/null
    wait_for 8 "$@" && return 0
  done
  return 1
}
box_gone() { ! xdotool getwindowname "$1" >/dev/null 2>&1 || [ -z "$(find_window "$2")" ]; }
exited() { ! kill -0 "$kpid" 2>/dev/null; }

# F12 and the next capture file, complete.
capture() {
  local file=$2
  keys "$1" F12
  wait_for 10 test -f "$file" || fail "no $file after F12"
  wait_for 10 bash -c "[ \$(stat -c %s '$file') -eq 921654 ]" || fail "$file has $(stat -c %s "$file") bytes, not 921654"
  sleep 0.2
}

count() { "$PROBE" count "$@"; }
# What the window shows now, as a 24-bit BMP for the probe.
window_shot() {
  import -window "$1" "$work/shot.png" 2>/dev/null || fail "cannot read the window's picture"
  convert "$work/shot.png" -type truecolor "BMP3:$2" || fail "cannot convert the window's picture"
}
# Yellow overlay pixels in the bottom 50 rows of a window picture.
bottom_yellow() {
  local size w h
  size=$("$PROBE" size "$1")
  w=${size% *} h=${size#* }
  count "$1" 0 $((h - 50)) "$w" 50 200 255 200 255 0 90
}
model_hash() { "$PROBE" hash "$1" 160 80 320 320; }  # the middle of the picture

# The window's picture, polled: what the viewer has presented so far. Keys
# and captures are handled between frames, so a test that needs a frame
# drawn after some event waits for the window to show it instead of
# sleeping. The picture's last 480 rows are the surface (the menu bar is
# above them).
poll_shot() {
  import -window "$1" "$work/poll.png" 2>/dev/null &&
    convert "$work/poll.png" -type truecolor "BMP3:$work/poll.bmp" 2>/dev/null
}
surface_top() { local size; size=$("$PROBE" size "$work/poll.bmp"); echo $((${size#* } - 480)); }
# The status line is drawn with every frame.
shows_status() { poll_shot "$1" && [ "$(bottom_yellow "$work/poll.bmp")" -gt 100 ]; }
wait_status() { wait_for 30 shows_status "$1" || fail "the window never showed the status line"; }
shot_hash() { poll_shot "$1" && "$PROBE" hash "$work/poll.bmp" 160 $((80 + $(surface_top))) 320 320; }
# Waits until two pictures of the window in a row, 0.3 s apart, show the
# model the same: every key sent before has been drawn.
wait_still() {
  local end=$((SECONDS + 30)) last="" now
  while [ $SECONDS -lt $end ]; do
    now=$(shot_hash "$1") || now=""
    [ -n "$now" ] && [ "$now" = "$last" ] && return 0
    last=$now
    sleep 0.3
  done
  fail "the picture did not come to rest"
}
# Waits until the window's model differs from hash $2.
moved_from() { local now; now=$(shot_hash "$1") && [ "$now" != "$2" ]; }
# Pixels of the window's picture in the channel ranges, in surface
# coordinates (as `count` takes them for a capture).
shot_count() {
  local win=$1 x=$2 y=$3; shift 3
  poll_shot "$win" && count "$work/poll.bmp" "$x" $((y + $(surface_top))) "$@"
}

# Quits with Esc and answers the question with Return (Yes).
quit_with_esc() {
  keys "$1" Escape
  except=$1
  wait_window "$CAPTION" 20
  except=""
  answer_box "$win" exited
  wait_exit 20 || fail "kelmar did not exit"
  [ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
}

# F12 and the next capture file of any size, complete (its size stops changing).
capture_any() {
  local file=$2 last=-1 now
  keys "$1" F12
  wait_for 10 test -s "$file" || fail "no $file after F12"
  while now=$(stat -c %s "$file"); [ "$now" != "$last" ]; do last=$now; sleep 0.3; done
}
# Background (0, 0, 51) pixels in the middle of a 640x480 capture.
middle_background() { count "$1" 160 80 320 320 0 2 0 2 48 53; }
# A drag with the given button from (x0, y0) to (x1, y1) in the window, in steps.
drag() {
  local w=$1 button=$2 x0=$3 y0=$4 x1=$5 y1=$6 i
  xdotool windowactivate --sync "$w" >/dev/null 2>&1 || true
  xdotool mousemove --window "$w" "$x0" "$y0" mousedown "$button"
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$w" $((x0 + (x1 - x0) * i / 8)) $((y0 + (y1 - y0) * i / 8))
    sleep 0.05
  done
  xdotool mouseup "$button"
}

# The caption of the main window and its message boxes.
CAPTION="Kelmar v1.0"

case "$SCENARIO" in
session)
  model="$SAMPLES/cube.3ds"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  note "window $main"

  # The start-up lines, in their order.
  last=0
  for line in "Window position = " "Window frame position = " "Strictlocks disabled : normal mode" \
              "Video card memory : " "Memory for window mode = "; do
    n=$(grep -n -F -m1 "$line" err.log | cut -d: -f1)
    [ -n "$n" ] || fail "no '$line' in the debug output"
    [ "$n" -ge "$last" ] || fail "'$line' out of order"
    last=$n
  done

  # The cube fills the view at first; F1 moves it away.
  wait_status "$main"
  keys "$main" $(printf 'F1 %.0s' $(seq 30))
  wait_still "$main"
  capture "$main" Screen00.bmp
  [ "$("$PROBE" size Screen00.bmp)" = "640 480" ] || fail "capture is not 640x480"
  # Background (0, 0, 0.2) in the corners, the model in the middle, the
  # yellow status line at the bottom and the white-ish vertex counts at the top.
  bg=$(count Screen00.bmp 600 100 30 30 0 2 0 2 48 53)
  [ "$bg" -eq 900 ] || fail "background not (0,0,51) at the right edge ($bg of 900)"
  middle=$(count Screen00.bmp 220 140 200 200 0 2 0 2 48 53)
  [ "$middle" -lt 20000 ] || fail "no model in the middle ($middle of 40000 background pixels)"
  yellow=$(count Screen00.bmp 0 450 320 30 200 255 200 255 0 90)
  [ "$yellow" -gt 100 ] || fail "no yellow status line ($yellow pixels)"
  counts=$(count Screen00.bmp 0 0 320 30 200 255 200 255 0 90)
  [ "$counts" -gt 50 ] || fail "no vertex and face line ($counts pixels)"

  # The same view gives the same picture; the arrow keys turn the model.
  capture "$main" Screen01.bmp
  [ "$(model_hash Screen00.bmp)" = "$(model_hash Screen01.bmp)" ] || fail "a still model changed between captures"
  still=$(shot_hash "$main") || fail "cannot read the window's picture"
  keys "$main" Up Up Left
  wait_for 20 moved_from "$main" "$still" || fail "the window's picture did not turn"
  capture "$main" Screen02.bmp
  [ "$(model_hash Screen01.bmp)" != "$(model_hash Screen02.bmp)" ] || fail "the arrow keys did not turn the model"

  # The "Textured" item of the menu bar (Options is the fifth popup).
  keys "$main" F3
  wait_still "$main"
  capture "$main" Screen03.bmp
  keys "$main" alt+o
  sleep 0.5
  keys "$main" Down Down Return
  # Drawn without textures: no red of the texture's border left.
  no_red() { [ "$(shot_count "$main" 0 30 640 420 150 255 0 40 0 40)" = 0 ]; }
  wait_for 20 no_red || fail "the window still shows the texture after Textured"
  capture "$main" Screen04.bmp
  [ "$(model_hash Screen03.bmp)" != "$(model_hash Screen04.bmp)" ] || fail "Textured did not change the picture"
  # It was the texture that went: the red border of the sample's texture.
  red03=$(count Screen03.bmp 0 30 640 420 150 255 0 40 0 40)
  red04=$(count Screen04.bmp 0 30 640 420 150 255 0 40 0 40)
  [ "$red03" -gt 1000 ] && [ "$red04" -eq 0 ] || fail "textures not switched off (red $red03 -> $red04)"

  # Alt+Return: full screen covers the screen; again: the window comes back.
  eval "$(xdotool getwindowgeometry --shell "$main")"
  windowWidth=$WIDTH
  keys "$main" alt+Return
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=1024'" ||
    fail "Alt+Return did not cover the screen"
  keys "$main" alt+Return
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=$windowWidth'" ||
    fail "the second Alt+Return did not bring the window back"

  quit_with_esc "$main"
  # The exit sequence, in its order.
  q=$(grep -n -x -m1 "QuitApplication called" err.log | cut -d: -f1)
  r=$(grep -n -x -m1 "Releasing memory" err.log | cut -d: -f1)
  e=$(grep -n -x -m1 "End of program" err.log | cut -d: -f1)
  [ -n "$q" ] && [ -n "$r" ] && [ -n "$e" ] || fail "the exit sequence is incomplete"
  [ "$r" -lt "$q" ] && [ "$q" -lt "$e" ] || fail "the exit sequence is out of order"
  ;;

missing | notmodel)
  if [ "$SCENARIO" = missing ]; then
    model="$work/missing.3ds"
  else
    model="$work/letter.3ds"
    printf 'Dear reader, this is not a model.\n' >"$model"
  fi
  start_kelmar "$model"
  wait_window "I/O Error"
  box=$win
  answer_box "$box" box_gone "$box" "I/O Error"
  wait_window "$CAPTION"
  main=$win
  sleep 1
  kill -0 "$kpid" 2>/dev/null || fail "kelmar ended after the message"
  capture "$main" Screen00.bmp
  quit_with_esc "$main"
  ;;

optionname)
  # A model named like an option opens when written as a path.
  cp "$SAMPLES/cube.3ds" "$SAMPLES/cube.bmp" "$work/"
  mv "$work/cube.3ds" "$work/--help"
  start_kelmar ./--help
  wait_window "ZYL Data Translation -  \./--help"
  quit_with_esc "$win"
  ;;

noargs)
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  # F12 saves the last frame drawn: not before there is one with the status line.
  wait_status "$main"
  capture "$main" Screen00.bmp
  # The status line and the hint on how to open a model: with no model the
  # library's context is still all zero, so the picture is black; no counts.
  middle=$(count Screen00.bmp 220 60 200 150 0 0 0 0 0 0)
  [ "$middle" -eq 30000 ] || fail "something drawn without a model ($middle of 30000)"
  hint=$(count Screen00.bmp 0 220 640 40 200 255 200 255 0 255)
  [ "$hint" -gt 200 ] || fail "no hint in the middle of the picture ($hint pixels)"
  counts=$(count Screen00.bmp 0 0 320 30 200 255 200 255 0 90)
  [ "$counts" -eq 0 ] || fail "a vertex line without a model"
  yellow=$(count Screen00.bmp 0 450 320 30 200 255 200 255 0 90)
  [ "$yellow" -gt 100 ] || fail "no yellow status line ($yellow pixels)"
  quit_with_esc "$main"
  ;;

loadfail)
  # A good model, then a file that fails, chosen in the real dialog.
  model="$SAMPLES/cube.3ds"
  printf 'Dear reader, this is not a model.\n' >"$work/letter.3ds"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  keys "$main" alt+f
  sleep 0.5
  keys "$main" Return
  wait_window "Open a 3DStudio File"
  dialog=$win
  sleep 0.5
  xdotool type --delay 20 "$work/letter.3ds"
  sleep 0.3
  keys "$dialog" Return
  wait_window "I/O Error"
  box=$win
  answer_box "$box" box_gone "$box" "I/O Error"
  # The title of an empty viewer, no counts, and the box on standard error.
  wait_window "$CAPTION" 10
  main=$win
  grep -qxF "I/O Error: This is not a 3DStudio File" err.log || fail "the box is not on standard error"
  # A frame drawn since (the capture saves the last one): the counts gone.
  no_counts() { [ "$(shot_count "$main" 0 0 320 30 200 255 200 255 0 90)" = 0 ]; }
  wait_for 20 no_counts || fail "the window still shows the old model's counts"
  capture "$main" Screen00.bmp
  counts=$(count Screen00.bmp 0 0 320 30 200 255 200 255 0 90)
  [ "$counts" -eq 0 ] || fail "the old model's counts are still shown ($counts pixels)"
  quit_with_esc "$main"
  ;;

captures)
  # Two runs in one folder: the second keeps the first one's capture.
  start_kelmar
  wait_window "$CAPTION"
  capture "$win" Screen00.bmp
  first=$(md5sum <Screen00.bmp)
  quit_with_esc "$win"
  start_kelmar
  wait_window "$CAPTION"
  capture "$win" Screen01.bmp
  [ "$(md5sum <Screen00.bmp)" = "$first" ] || fail "the second run replaced Screen00.bmp"
  grep -q "Screen capture successful" err.log || fail "no success line"
  quit_with_esc "$win"
  ;;

capturelink)
  # Screen00.bmp is a link: it is skipped, and what it names is untouched.
  printf 'keep' >target
  ln -s target Screen00.bmp
  start_kelmar
  wait_window "$CAPTION"
  capture "$win" Screen01.bmp
  [ -L Screen00.bmp ] && [ "$(readlink Screen00.bmp)" = target ] || fail "the link was replaced"
  [ "$(cat target)" = keep ] || fail "the capture was written through the link"
  quit_with_esc "$win"
  ;;

readonly)
  # The program's folder is a read-only bind mount in a mount namespace of
  # its own (a plain read-only folder does not stop root). Where mounting is
  # not allowed, the program runs as "nobody" in a folder it may not write.
  mkdir -p ro
  "$KELMAR" --version >/dev/null 2>&1 || fail "kelmar does not run"
  if [ "${E2E_READONLY:-mount}" = mount ] &&
     unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"' sh "$work/ro" 2>/dev/null; then
    reason="Read-only file system"
    unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && cd "$1" && exec "$2"' \
      sh "$work/ro" "$KELMAR" >"$work/out.log" 2>"$work/err.log" &
  else
    reason="Permission denied"
    chmod 755 "$work" ro
    chmod 777 "$XDG_CONFIG_HOME"
    (cd ro && exec setpriv --reuid=65534 --regid=65534 --clear-groups "$KELMAR") >"$work/out.log" 2>"$work/err.log" &
  fi
  note "the capture is to fail with: $reason"
  kpid=$!
  pids+=($kpid)
  wait_window "$CAPTION"
  main=$win
  wait_status "$main"
  window_shot "$main" before.bmp
  before=$(bottom_yellow before.bmp)
  keys "$main" F12
  wait_for 5 grep -qxF "Unable to write Screen00.bmp" err.log || fail "no 'Unable to write' line"
  # The notice comes with the next frames and goes about two seconds later.
  notice_shown() { shows_status "$main" && [ "$(bottom_yellow "$work/poll.bmp")" -gt $((before + 150)) ]; }
  wait_for 20 notice_shown || fail "no notice on the overlay ($before yellow pixels before)"
  during=$(bottom_yellow "$work/poll.bmp")
  notice_gone() { shows_status "$main" && [ "$(bottom_yellow "$work/poll.bmp")" -lt $((during - 150)) ]; }
  wait_for 20 notice_gone || fail "the notice stayed ($during yellow pixels)"
  note "yellow pixels at the bottom: $before, with the notice $during, after it $(bottom_yellow "$work/poll.bmp")"
  [ ! -e ro/Screen00.bmp ] || fail "a file was written"
  quit_with_esc "$main"
  ;;

screensaver)
  # A 2-second saver starts on an idle server ...
  xset s 2 2
  wait_for 8 bash -c '[ "$("$SAVERPROBE")" = on ]' || fail "the saver does not start here: $("$SAVERPROBE")"
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  xset s reset
  # ... but not while the viewer shows its window ...
  sleep 4
  state=$("$SAVERPROBE")
  [ "$state" = off ] || fail "the saver is $state while the viewer shows"
  # ... and again once it is minimised.
  minimise "$main" bash -c '[ "$("$SAVERPROBE")" = on ]' || fail "the saver did not start with the window minimised"
  xdotool windowactivate "$main" 2>/dev/null
  kill "$kpid"
  ;;

screensaverbus)
  # The desktop's screen-saver service on a bus of the test's own.
  dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 test -s "$work/bus" || fail "no session bus"
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  "$FAKESAVER" >"$work/saver.log" 2>&1 &
  pids+=($!)
  wait_for 10 grep -q '^READY$' "$work/saver.log" || fail "the stand-in service did not start: $(cat "$work/saver.log")"
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  wait_for 10 grep -q '^Inhibit kelmar' "$work/saver.log" || fail "no Inhibit call: $(cat "$work/saver.log")"
  minimise "$main" grep -qx 'UnInhibit 42' "$work/saver.log" || fail "no UnInhibit with the cookie: $(cat "$work/saver.log")"
  kill "$kpid"
  ;;

mouse)
  model="$SAMPLES/cube.3ds"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  keys "$main" $(printf 'F1 %.0s' $(seq 20))
  # A spin from the arrow keys, then a left drag: the drag turns the model
  # and leaves it still.
  keys "$main" Left Left
  drag "$main" 1 250 260 450 300
  wait_still "$main"
  capture "$main" Screen00.bmp
  sleep 0.5
  capture "$main" Screen01.bmp
  [ "$(model_hash Screen00.bmp)" = "$(model_hash Screen01.bmp)" ] || fail "the model still turns after the drag"
  still=$(shot_hash "$main") || fail "cannot read the window's picture"
  drag "$main" 1 250 260 330 200
  wait_for 20 moved_from "$main" "$still" || fail "the window's picture did not turn"
  wait_still "$main"
  capture "$main" Screen02.bmp
  [ "$(model_hash Screen01.bmp)" != "$(model_hash Screen02.bmp)" ] || fail "a left drag did not turn the model"
  # The wheel turned towards the user moves the model away: more background.
  before=$(middle_background Screen02.bmp)
  xdotool mousemove --window "$main" 320 260 click --repeat 4 --delay 80 5
  wait_still "$main"
  capture "$main" Screen03.bmp
  after=$(middle_background Screen03.bmp)
  [ "$after" -gt "$before" ] || fail "the wheel did not move the model away ($before -> $after background pixels)"
  # A right drag moves it to the right: the background on the left grows.
  leftBefore=$(count Screen03.bmp 0 30 320 420 0 2 0 2 48 53)
  drag "$main" 3 320 260 420 260
  wait_still "$main"
  capture "$main" Screen04.bmp
  leftAfter=$(count Screen04.bmp 0 30 320 420 0 2 0 2 48 53)
  [ "$leftAfter" -gt "$leftBefore" ] || fail "a right drag did not move the model ($leftBefore -> $leftAfter)"
  # A double click goes to full screen and back, as Alt+Return does.
  eval "$(xdotool getwindowgeometry --shell "$main")"
  windowWidth=$WIDTH
  xdotool mousemove --window "$main" 320 260 click --repeat 2 --delay 80 1
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=1024'" ||
    fail "a double click did not go to full screen"
  sleep 0.5
  xdotool mousemove --window "$main" 500 400 click --repeat 2 --delay 80 1
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=$windowWidth'" ||
    fail "a second double click did not bring the window back"
  quit_with_esc "$main"
  ;;

resize)
  start_cube_window
  xdotool windowsize "$main" 900 $((700 + bar))
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=900'" || fail "the window was not resized"
  wait_for 10 grep -q "Window resized to 900x700" err.log || fail "no new surfaces for 900x700"
  # A frame at the new size shown: the status line at the new bottom.
  wait_status "$main"
  capture_any "$main" Screen00.bmp
  [ "$("$PROBE" size Screen00.bmp)" = "900 700" ] || fail "capture is $("$PROBE" size Screen00.bmp), not 900 700"
  # Drawn at the new size: the background reaches the new right edge and
  # the status line names the size.
  bg=$(count Screen00.bmp 860 100 30 30 0 2 0 2 48 53)
  [ "$bg" -eq 900 ] || fail "no background at the new right edge ($bg of 900)"
  yellow=$(count Screen00.bmp 0 670 320 30 200 255 200 255 0 90)
  [ "$yellow" -gt 100 ] || fail "no status line at the new bottom ($yellow pixels)"
  # The smallest window is 320x200.
  xdotool windowsize "$main" 100 100
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" -ge 320 ] && [ "$HEIGHT" -ge $((200 + bar)) ] || fail "the window went below 320x200 (${WIDTH}x$HEIGHT)"
  quit_with_esc "$main"
  ;;

maximise)
  start_cube_window
  "$MAXIMISE" "$main" || fail "cannot ask for a maximised window"
  wait_for 10 grep -q "Window resized to 1024x" err.log || fail "maximising gave no new surfaces"
  eval "$(xdotool getwindowgeometry --shell "$main")"
  # A frame at the new size shown: the status line at the new bottom.
  wait_status "$main"
  capture_any "$main" Screen00.bmp
  [ "$("$PROBE" size Screen00.bmp)" = "1024 $((HEIGHT - bar))" ] ||
    fail "capture is $("$PROBE" size Screen00.bmp), the window's client area $WIDTH x $((HEIGHT - bar))"
  bg=$(count Screen00.bmp 980 100 30 30 0 2 0 2 48 53)
  [ "$bg" -eq 900 ] || fail "not drawn up to the right edge ($bg of 900)"
  # Full screen and back: the maximised size again.
  keys "$main" alt+Return
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'HEIGHT=768'" || fail "no full screen: $(xdotool getwindowgeometry $main; grep -a Switching err.log)"
  keys "$main" alt+Return
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'HEIGHT=$HEIGHT'" ||
    fail "leaving full screen did not bring back the maximised size"
  quit_with_esc "$main"
  ;;

cmdline)
  # Several models: the first opens, PageDown and PageUp go through them in
  # their order (not the folder's); --size and --background as asked; no
  # debug lines without -v.
  mkdir models
  cp "$SAMPLES/cube.3ds" "$SAMPLES/cube.bmp" "$SAMPLES/three.3ds" "$SAMPLES/glass.3ds" models/
  KELMAR_DEBUG= start_kelmar --size 800x600 --background ff8800 models/three.3ds models/cube.3ds models/glass.3ds
  wait_window "ZYL Data Translation -  models/three.3ds"
  main=$win
  wait_for 20 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=800'" ||
    fail "--size 800x600 gave $(xdotool getwindowgeometry "$main")"
  capture_any "$main" Screen00.bmp
  [ "$("$PROBE" size Screen00.bmp)" = "800 600" ] || fail "capture is $("$PROBE" size Screen00.bmp), not 800 600"
  [ "$(count Screen00.bmp 700 100 30 30 250 255 130 140 0 5)" -eq 900 ] || fail "the background is not ff8800"
  for step in "Next models/cube.3ds" "Next models/glass.3ds" "Next models/three.3ds" "Prior models/glass.3ds"; do
    keys "$main" "${step% *}"
    wait_for 10 test -n "$(find_window "ZYL Data Translation -  ${step#* }")" || fail "${step% *} did not open ${step#* }"
  done
  quit_with_esc "$main"
  ! grep -q -e "Window position" -e "Strictlocks" -e '^[-0-9.]*,[-0-9.]*,[-0-9.]*$' err.log ||
    fail "debug lines without -v: $(head -n 5 err.log)"

  # A message box's text reaches standard error without -v too.
  KELMAR_DEBUG= start_kelmar models/missing.3ds
  wait_window "I/O Error"
  wait_for 5 grep -qxF "I/O Error: Can't find models/missing.3ds" err.log || fail "the box's text is not on standard error"
  ! grep -q "Window position" err.log || fail "debug lines without -v"
  kill "$kpid"
  wait "$kpid" 2>/dev/null

  # -v shows them; a name with blanks typed as two words opens whole.
  cp "$SAMPLES/cube.3ds" "models/my cube.3ds"
  KELMAR_DEBUG= start_kelmar -v models/my cube.3ds
  wait_window "ZYL Data Translation -  models/my cube.3ds"
  quit_with_esc "$win"
  grep -q "Window position = " err.log || fail "-v shows no debug lines"

  # --fullscreen covers the screen from the start.
  start_kelmar --fullscreen models/cube.3ds
  wait_window "ZYL Data Translation -  models/cube.3ds"
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $win | grep -qx 'WIDTH=1024'" ||
    fail "--fullscreen gave $(xdotool getwindowgeometry "$win")"
  ;;

nosaverext)
  # An X server without the screen-saver extension: the viewer runs and
  # never asks it (Xlib would say the extension is missing).
  start_cube_window
  wait_status "$main"
  quit_with_esc "$main"
  ! grep -q -e "MIT-SCREEN-SAVER" -e "^Xlib" err.log || fail "X11 warnings: $(grep -e MIT-SCREEN-SAVER -e Xlib err.log)"
  ;;

pagedown)
  mkdir models
  cp "$SAMPLES/cube.3ds" "$SAMPLES/cube.bmp" "$SAMPLES/three.3ds" models/
  start_kelmar models/cube.3ds
  wait_window "ZYL Data Translation -  models/cube.3ds"
  main=$win
  keys "$main" Next
  wait_for 10 test -n "$(find_window 'ZYL Data Translation -  models/three.3ds')" || fail "PageDown did not open three.3ds"
  keys "$main" Next
  wait_for 10 test -n "$(find_window 'ZYL Data Translation -  models/cube.3ds')" || fail "PageDown did not wrap to cube.3ds"
  keys "$main" Prior
  wait_for 10 test -n "$(find_window 'ZYL Data Translation -  models/three.3ds')" || fail "PageUp did not open three.3ds"
  quit_with_esc "$main"
  ;;

menufocus)
  start_kelmar "$SAMPLES/cube.3ds"
  wait_window "ZYL Data Translation -  $SAMPLES/cube.3ds"
  main=$win
  # Window mode: after a menu opened and closed from the keyboard, Esc asks.
  keys "$main" alt+o
  sleep 0.5
  keys "$main" Escape
  sleep 0.5
  keys "$main" Escape
  except=$main
  wait_window "$CAPTION" 10
  except=""
  box=$win
  keys "$box" Escape  # No
  wait_for 5 box_gone "$box" "$CAPTION" || fail "the quit question did not take No"
  # Full screen: the same, and Esc quits at once. (Alt+Return again if a
  # busy machine lost it while the box went.)
  sleep 0.5
  for attempt in 1 2 3; do
    keys "$main" alt+Return
    wait_for 5 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'WIDTH=1024'" && break
    [ "$attempt" -lt 3 ] || fail "no full screen"
  done
  sleep 0.5
  keys "$main" alt+o
  sleep 0.5
  keys "$main" Escape
  sleep 0.5
  keys "$main" Escape
  wait_exit 10 || fail "Esc did not quit full screen after a menu was closed"
  [ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
  ;;

framing)
  # Each model opens whole and centred: background all round the first
  # capture, the model on at least 5 % of it, the middle of what it covers
  # near the middle of the picture.
  n=0
  for name in cube leaf large tiny; do
    model="$SAMPLES/$name.3ds"
    start_kelmar "$model"
    wait_window "ZYL Data Translation -  $model" 30
    main=$win
    # The title comes with the reading; F12 saves the last frame drawn.
    wait_status "$main"
    shot=$(printf 'Screen%02d.bmp' $n)
    capture "$main" "$shot"
    n=$((n + 1))
    bg="0 2 0 2 48 53"
    # The borders, clear of the counts (top left) and the status line (bottom left).
    for edge in "0 0 640 3" "0 0 3 440" "637 0 3 480" "240 477 400 3"; do
      set -- $edge
      total=$(($3 * $4))
      got=$(count "$shot" $edge $bg)
      [ "$got" -eq "$total" ] || fail "$name: the model reaches the border at '$edge' ($got of $total background)"
    done
    # The picture between the overlays: 640 x 400 rows from y 35.
    clear=$(count "$shot" 0 35 640 400 $bg)
    covered=$((256000 - clear))
    [ "$covered" -ge 15360 ] || fail "$name: the model covers $covered pixels, less than 5 % of the picture"
    read -r left top right bottom <<<"$("$PROBE" extent "$shot" 0 35 640 400 $bg)"
    cx=$(((left + right) / 2)) cy=$(((top + bottom) / 2))
    [ $cx -ge 290 ] && [ $cx -le 350 ] && [ $cy -ge 210 ] && [ $cy -le 270 ] ||
      fail "$name: not centred (covers $left,$top .. $right,$bottom)"
    note "$name covers $covered pixels, $left,$top .. $right,$bottom"
    quit_with_esc "$main"
  done
  ;;

colours)
  # One object, three materials: each group in its own colour.
  model="$SAMPLES/three.3ds"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  # One press each turns it by 0.36 radians a second whatever the frame
  # rate: after about 1.5 s the front, a side and the top face the eye.
  keys "$main" Up Left
  sleep 1.5
  keys "$main" F3
  wait_still "$main"
  capture "$main" Screen00.bmp
  red=$(count Screen00.bmp 0 35 640 400 60 255 0 10 0 10)
  green=$(count Screen00.bmp 0 35 640 400 0 10 60 255 0 10)
  blue=$(count Screen00.bmp 0 35 640 400 0 10 0 10 60 255)
  note "red $red, green $green, blue $blue pixels"
  [ "$red" -gt 500 ] && [ "$green" -gt 500 ] && [ "$blue" -gt 500 ] ||
    fail "not three colours (red $red, green $green, blue $blue)"
  quit_with_esc "$main"
  ;;

smooth)
  # Switches kept from an earlier run: plain flat colours, so that without
  # smoothing the cube's faces and the background are the only colours.
  mkdir -p "$XDG_CONFIG_HOME/kelmar"
  printf '[Options]\nTextured=0\nGouraud=0\n' >"$XDG_CONFIG_HOME/kelmar/kelmar.ini"
  start_cube_window
  # Turned so that its edges slant.
  keys "$main" Up Left
  sleep 1
  keys "$main" F3
  wait_still "$main"
  capture "$main" Screen00.bmp
  colours() { convert "$1" -crop 640x400+0+35 +repage -format %k info:; }
  sharp=$(colours Screen00.bmp)
  [ "$sharp" -le 12 ] || fail "flat colours without textures make $sharp colours, not a few"
  # Options -> Smooth edges, the fifth item.
  still=$(shot_hash "$main") || fail "cannot read the window's picture"
  keys "$main" alt+o
  sleep 0.5
  keys "$main" Down Down Down Down Return
  wait_for 20 moved_from "$main" "$still" || fail "Smooth edges did not change the picture"
  capture "$main" Screen01.bmp
  smooth=$(colours Screen01.bmp)
  note "colours between the overlays: $sharp sharp, $smooth smooth"
  [ "$smooth" -ge $((sharp + 10)) ] || fail "smooth edges give $smooth colours, sharp ones $sharp"
  # The same view, in the same place: the extents differ at most by the
  # pixels an edge now covers in part.
  bg="0 2 0 2 48 53"
  read -r -a e0 <<<"$("$PROBE" extent Screen00.bmp 0 35 640 400 $bg)"
  read -r -a e1 <<<"$("$PROBE" extent Screen01.bmp 0 35 640 400 $bg)"
  for k in 0 1 2 3; do
    d=$((e0[k] - e1[k]))
    [ ${d#-} -le 1 ] || fail "the smoothed model moved (${e0[*]} -> ${e1[*]})"
  done
  quit_with_esc "$main"
  grep -qx 'SmoothEdges=1' "$XDG_CONFIG_HOME/kelmar/kelmar.ini" || fail "Smooth edges was not kept"
  grep -qx 'Textured=0' "$XDG_CONFIG_HOME/kelmar/kelmar.ini" || fail "Textured was not kept"
  # The next start draws smoothly from the first frame on.
  start_cube_window
  keys "$main" Up Left
  sleep 1
  keys "$main" F3
  wait_still "$main"
  capture "$main" Screen02.bmp
  again=$(colours Screen02.bmp)
  [ "$again" -ge $((sharp + 10)) ] || fail "the kept switch did not apply at start ($again colours)"
  quit_with_esc "$main"
  ;;

fullscreen)
  # Every way into full screen and out again, on this screen size: the
  # window covers the screen, marked full screen; then it is back framed,
  # at its size and place, and no longer marked.
  start_cube_window
  geometry() { xdotool getwindowgeometry --shell "$main" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr '\n' ' '; }
  state() { xprop -id "$main" _NET_WM_STATE 2>/dev/null; }
  extents() { xprop -id "$main" _NET_FRAME_EXTENTS 2>/dev/null; }
  covers_screen() {
    xdotool getwindowgeometry --shell "$main" | grep -qx "WIDTH=$SCREEN_W" &&
      xdotool getwindowgeometry --shell "$main" | grep -qx "HEIGHT=$SCREEN_H" && state | grep -q FULLSCREEN
  }
  is_back() { [ "$(geometry)" = "$1" ] && ! state | grep -q FULLSCREEN && ! extents | grep -q '= 0, 0, 0, 0'; }
  go_in() {
    case $1 in
    keys) keys "$main" alt+Return ;;
    menu) keys "$main" alt+m; sleep 0.5; keys "$main" Return ;;
    click) xdotool mousemove --window "$main" 320 $((bar + 240)) click --repeat 2 --delay 80 1 ;;
    esac
  }
  go_out() {
    case $1 in
    keys) keys "$main" alt+Return ;;
    menu) keys "$main" alt+m; sleep 0.5; keys "$main" Return ;;
    click) xdotool mousemove --window "$main" $((SCREEN_W / 2)) $((SCREEN_H / 2)) click --repeat 2 --delay 80 1 ;;
    esac
  }
  round_trip() {  # WHAT WAY
    local before
    before=$(geometry)
    extents | grep -q '= 0, 0, 0, 0' && fail "$1: the window has no frame before full screen"
    go_in "$2"
    wait_for 10 covers_screen || fail "$1 ($2): no full screen: $(geometry) $(state)"
    sleep 0.5
    go_out "$2"
    wait_for 10 is_back "$before" ||
      fail "$1 ($2): not back as before: $(geometry) for $before; $(state); $(extents)"
    note "$1 ($2): back at $before"
    sleep 0.5
  }
  for way in keys menu click; do round_trip "window" $way; done
  # Moved, with a menu opened and closed on the way.
  xdotool windowmove "$main" 40 30
  wait_for 10 bash -c "xdotool getwindowgeometry --shell $main | grep -qx 'X=4[0-9]'" || fail "the window did not move"
  keys "$main" alt+o
  sleep 0.5
  keys "$main" Escape
  sleep 0.5
  for way in keys menu; do round_trip "moved, after a menu" $way; done
  # Maximised: back maximised, at the maximised size.
  # (Asked again while the window is still held at its size after the
  # last round trip.)
  maximised() { xprop -id "$main" _NET_WM_STATE | grep -q MAXIMIZED_VERT; }
  for attempt in 1 2 3 4 5; do
    "$MAXIMISE" "$main" || fail "cannot ask for a maximised window"
    wait_for 1 maximised && break
  done
  maximised || fail "the window was not maximised"
  wait_for 10 grep -q "Window resized to ${SCREEN_W}x" err.log || fail "maximising gave no new surfaces"
  sleep 0.5
  round_trip "maximised" keys
  quit_with_esc "$main"
  ;;

hidpi)
  # At a scale factor of 2 the 640x480 window is 1280x960 device pixels and
  # the picture is drawn at that size, not scaled up; the overlay text
  # grows with it.
  export QT_SCALE_FACTOR=2
  model="$SAMPLES/cube.3ds"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" = 1280 ] || fail "the window is $WIDTH device pixels wide, not 1280"
  wait_for 10 grep -q "Window position = .* 1280 960" err.log || fail "no 1280x960 picture: $(grep 'Window position' err.log)"
  keys "$main" $(printf 'F1 %.0s' $(seq 30))
  sleep 1
  capture_any "$main" Screen00.bmp
  [ "$("$PROBE" size Screen00.bmp)" = "1280 960" ] || fail "capture is $("$PROBE" size Screen00.bmp), not 1280 960"
  # Shown one to one: the window's picture of the model is the capture's,
  # pixel for pixel (a 640-pixel picture scaled up would differ).
  window_shot "$main" "$work/window.bmp"
  size=$("$PROBE" size "$work/window.bmp")
  top=$((${size#* } - 960))
  [ "$("$PROBE" hash "$work/window.bmp" 320 $((160 + top)) 640 640)" = "$("$PROBE" hash Screen00.bmp 320 160 640 640)" ] ||
    fail "the window does not show the 1280x960 picture one to one"
  # The status line: twice as tall as at a scale of 1, so yellow well above
  # the last 22 rows, and none in the rows a 640x480 picture would end at.
  tall=$(count Screen00.bmp 0 914 640 22 200 255 200 255 0 90)
  [ "$tall" -gt 200 ] || fail "the status line did not grow with the scale ($tall yellow pixels)"
  mid=$(count Screen00.bmp 0 440 640 40 200 255 200 255 0 90)
  [ "$mid" -eq 0 ] || fail "overlay text where a 640x480 picture's status line would be ($mid pixels)"
  quit_with_esc "$main"
  # The kept size counts pixels of a 96-dpi screen: the same apparent
  # window at any scale.
  ini="$XDG_CONFIG_HOME/kelmar/kelmar.ini"
  printf '[Window]\nWidth=700\nHeight=500\n' >"$ini"
  start_kelmar "$model"
  wait_window "ZYL Data Translation -  $model"
  main=$win
  eval "$(xdotool getwindowgeometry --shell "$main")"
  [ "$WIDTH" = 1400 ] || fail "the kept 700-pixel window is $WIDTH device pixels wide, not 1400"
  bar=$((HEIGHT - 1000))
  xdotool windowsize "$main" 1600 $((1200 + bar))
  wait_for 10 grep -q "Window resized to 1600x1200" err.log || fail "the window was not resized"
  quit_with_esc "$main"
  grep -qx "Width=800" "$ini" && grep -qx "Height=600" "$ini" || fail "the new size was not kept at 96 dpi: $(cat "$ini")"
  ;;

kept)
  # What one run changes, the next starts with; a run that changes nothing
  # writes nothing.
  ini="$XDG_CONFIG_HOME/kelmar/kelmar.ini"
  mkdir -p "$XDG_CONFIG_HOME/kelmar"
  printf '[Options]\nBackground=802000\nTextured=0\n[Window]\nX=120\nY=90\nWidth=700\nHeight=500\n' >"$ini"
  start_kelmar "$SAMPLES/cube.3ds"
  wait_window "ZYL Data Translation -  $SAMPLES/cube.3ds"
  main=$win
  eval "$(xdotool getwindowgeometry --shell "$main")"
  bar=$((HEIGHT - 500))
  [ "$WIDTH" = 700 ] && [ "$X" -ge 120 ] && [ "$X" -le 125 ] && [ "$Y" -ge 90 ] && [ "$Y" -le 95 ] ||
    fail "the window did not open at its kept place and size ($X,$Y ${WIDTH}x$HEIGHT)"
  wait_status "$main"
  capture_any "$main" Screen00.bmp
  [ "$("$PROBE" size Screen00.bmp)" = "700 500" ] || fail "capture is $("$PROBE" size Screen00.bmp), not 700 500"
  bg=$(count Screen00.bmp 660 100 30 30 126 130 30 34 0 2)
  [ "$bg" -eq 900 ] || fail "the kept background (128,32,0) is not drawn ($bg of 900)"
  red=$(count Screen00.bmp 0 30 700 420 150 255 0 40 0 40)
  [ "$red" -eq 0 ] || fail "Textured=0 was not kept: the texture's red shows ($red pixels)"
  before=$(md5sum <"$ini")
  quit_with_esc "$main"
  [ "$(md5sum <"$ini")" = "$before" ] || fail "a run that changed nothing wrote: $(cat "$ini")"
  grep -qx "Recent1=$(realpath "$SAMPLES/cube.3ds")" "$ini" || fail "the model is not in Recent Files: $(cat "$ini")"

  # Moved and resized: kept for the next run.
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  xdotool windowmove "$main" 60 40
  xdotool windowsize "$main" 800 $((600 + bar))
  wait_for 10 grep -q "Window resized to 800x" err.log || fail "the window was not resized"
  sleep 0.5
  quit_with_esc "$main"
  grep -qx "Width=800" "$ini" && grep -qx "X=6[0-9]" "$ini" || fail "the new place and size were not kept: $(cat "$ini")"

  # Maximised at the end: maximised at the next start, its restored size kept.
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  "$MAXIMISE" "$main" || fail "cannot ask for a maximised window"
  wait_for 10 grep -q "Window resized to ${SCREEN_W}x" err.log || fail "maximising gave no new surfaces"
  quit_with_esc "$main"
  grep -qx "Maximised=1" "$ini" && grep -qx "Width=800" "$ini" || fail "the maximised state was not kept: $(cat "$ini")"
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  wait_for 10 bash -c "xprop -id $main _NET_WM_STATE | grep -q MAXIMIZED_VERT" || fail "the window did not open maximised"
  wait_for 10 grep -q "Window resized to ${SCREEN_W}x" err.log || fail "no surfaces for the maximised window"
  quit_with_esc "$main"
  sed -i 's/^Maximised=1$/Maximised=0/' "$ini"

  # Files -> 1 opens the recent model; a model that has gone is taken off
  # the list with a box.
  cp "$SAMPLES/cube.3ds" "$SAMPLES/cube.bmp" "$work/"
  start_kelmar "$work/cube.3ds"
  wait_window "ZYL Data Translation -  $work/cube.3ds"
  quit_with_esc "$win"
  grep -qx "Recent1=$work/cube.3ds" "$ini" && grep -qx "Recent2=$(realpath "$SAMPLES/cube.3ds")" "$ini" ||
    fail "the Recent Files list is not newest first: $(cat "$ini")"
  start_kelmar
  wait_window "$CAPTION"
  main=$win
  keys "$main" alt+f
  sleep 0.5
  keys "$main" 2
  wait_window "ZYL Data Translation -  $(realpath "$SAMPLES/cube.3ds")" ||
    fail "Files -> 2 did not open the second recent model"
  rm "$work/cube.3ds"
  keys "$main" alt+f
  sleep 0.5
  keys "$main" 2
  except=$main
  wait_window "Recent Files" 10
  except=""
  answer_box "$win" box_gone "$win" "Recent Files"
  grep -q "$work/cube.3ds" "$ini" && fail "the gone model is still in the list: $(cat "$ini")"
  quit_with_esc "$main"
  ;;

keptbad)
  # A settings file that cannot be parsed, or is not a file at all, is
  # ignored with one line and never holds up the start.
  mkdir -p "$XDG_CONFIG_HOME/kelmar"
  ini="$XDG_CONFIG_HOME/kelmar/kelmar.ini"
  for kind in garbage fifo; do
    rm -f "$ini"
    if [ $kind = garbage ]; then head -c 3000 /dev/urandom >"$ini"; else mkfifo "$ini"; fi
    before=$(ls -l --time-style=+%s.%N "$ini")
    start_kelmar "$SAMPLES/cube.3ds"
    wait_window "ZYL Data Translation -  $SAMPLES/cube.3ds" 20
    [ "$(grep -c "^kelmar: settings in .*kelmar.ini ignored" err.log)" = 1 ] ||
      fail "$kind: not one line about the settings file: $(grep -i settings err.log)"
    xdotool windowmove "$win" 50 50
    sleep 0.5
    quit_with_esc "$win"
    [ "$(ls -l --time-style=+%s.%N "$ini")" = "$before" ] || fail "$kind: the ignored file was written"
  done
  ;;

*)
  fail "unknown scenario $SCENARIO"
  ;;
esac
note "passed"
