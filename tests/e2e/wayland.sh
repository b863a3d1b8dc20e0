#!/usr/bin/env bash
# The real kelmar on a real Wayland compositor: weston (its X11 back end on
# a private Xvfb, drawn without a graphics card), with the viewer given only
# WAYLAND_DISPLAY, so Qt's Wayland plugin draws its window. Keys reach it
# through weston's own window (xdotool on the Xvfb); pictures are its F12
# captures and weston's output read from the Xvfb. The idle inhibition goes
# through the desktop portal (a stand-in on a private session bus).
# Checked: drawn, keys turn the model, F12, a resize (maximised), full
# screen and back, the portal's inhibition, no X11 warnings, a clean quit.
#   wayland.sh KELMAR BMPPROBE FAKESAVER SAMPLES
set -uo pipefail
KELMAR=$1 PROBE=$2 FAKESAVER=$3 SAMPLES=$4
for tool in weston Xvfb xdotool import convert dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "FAIL: needs $tool" >&2; exit 1; }
done

source "$(dirname "$0")/../../scripts/lib/xsession.sh"
scratch kelmar-wayland
note() { echo "-- $*"; }
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/err.log" ] && { echo "--- kelmar's standard error (last lines):" >&2; tail -n 20 "$work/err.log" >&2; }
  [ -f "$work/weston.log" ] && { echo "--- weston:" >&2; tail -n 5 "$work/weston.log" >&2; }
  exit 1
}
cd "$work"

# The X screen is larger than weston's window, so that the pointer can
# enter it (weston takes pointer and keys from the moment it does).
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>display 2>xvfb.log &
pids+=($!)
wait_for 10 test -s display || fail "Xvfb did not start"
export DISPLAY=:$(head -n1 display)
runtime=$work/run
mkdir -m 700 "$runtime"
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman --socket=kelmar-test --width=1024 \
  --height=768 --idle-time=0 >weston.log 2>&1 &
pids+=($!)
wait_for 20 test -S "$runtime/kelmar-test" || fail "weston did not start"

dbus-daemon --session --nofork --print-address=3 3>bus >/dev/null 2>&1 &
pids+=($!)
wait_for 10 test -s bus || fail "no session bus"
bus=$(head -n1 bus)
DBUS_SESSION_BUS_ADDRESS=$bus "$FAKESAVER" --portal >saver.log 2>&1 &
pids+=($!)
wait_for 10 grep -q '^READY$' saver.log || fail "the stand-in portal did not start: $(cat saver.log)"

# Only the compositor: no X display for the viewer.
env -u DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE WAYLAND_DISPLAY=kelmar-test XDG_RUNTIME_DIR="$runtime" \
  DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CONFIG_HOME="$work/config" KELMAR_DEBUG=1 \
  "$KELMAR" "$SAMPLES/cube.3ds" >out.log 2>err.log &
kpid=$!
pids+=($kpid)
running() { kill -0 "$kpid" 2>/dev/null || fail "kelmar ended (status $(wait "$kpid"; echo $?))"; }

keys() { xdotool key --clearmodifiers --delay 80 "$@"; }
# weston's output as a 24-bit BMP for the probe.
output_shot() {
  import -window root -crop 1024x768+0+0 "$work/out.png" 2>/dev/null && convert "$work/out.png" +repage -type truecolor "BMP3:$1"
}
count() { "$PROBE" count "$@"; }
# The viewer's background (0, 0, 51) in the output's bottom right corner:
# only a full-screen viewer reaches there.
corner_is_viewer() { output_shot corner.bmp && [ "$(count corner.bmp 984 728 40 40 0 2 0 2 48 53)" -eq 1600 ]; }
corner_is_desktop() { ! corner_is_viewer; }
# F12 until the capture file is there and whole.
capture() {
  local file=$1 i
  for i in 1 2 3 4 5; do
    running
    keys F12
    wait_for 4 test -s "$file" && break
    # The key went elsewhere: the viewer's window takes the focus again.
    [ -n "${left:-}" ] && xdotool mousemove 1200 1000 sleep 0.3 mousemove $((left + 320)) $((top + 240)) click 1
  done
  [ -s "$file" ] || fail "no $file after F12"
  local last=-1 now
  while now=$(stat -c %s "$file"); [ "$now" != "$last" ]; do last=$now; sleep 0.3; done
}

wait_for 20 grep -q "Memory for window mode" err.log || { running; fail "the viewer did not set up its window"; }
grep -q "MIT-SCREEN-SAVER" err.log && fail "Xlib warned: $(grep MIT-SCREEN-SAVER err.log)"
# Focus: a click in the middle of the output, where weston put the window.
# weston's window takes the X keyboard focus; weston gives it to the
# viewer's window, clicked in the middle of the output.
sleep 1
weston_window=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Weston Compositor.*/\1/p' | head -n1)
[ -n "$weston_window" ] || fail "no weston window on the X server"
xdotool windowfocus --sync "$weston_window" 2>/dev/null || xdotool windowfocus "$weston_window"
shows_red() { output_shot shown.bmp && [ "$(count shown.bmp 0 0 1024 768 150 255 0 40 0 40)" -gt 1000 ]; }
wait_for 20 shows_red || fail "weston's output shows no red of the cube"
# Where the picture is on the output: the box of the viewer's background.
locate() {
  output_shot where.bmp
  read -r left top <<<"$(convert where.bmp -fill white +opaque 'rgb(0,0,51)' -trim -format '%X %Y' info: | tr -d '+')"
  [ -n "$top" ] && [ "$top" -gt 40 ] || fail "cannot find the window's picture in weston's output"
}
locate
xdotool mousemove 1200 1000
sleep 0.3
xdotool mousemove $((left + 320)) $((top + 240)) click 1
sleep 0.5

# The model is drawn.
capture Screen00.bmp
[ "$("$PROBE" size Screen00.bmp)" = "640 480" ] || fail "capture is $("$PROBE" size Screen00.bmp), not 640 480"
middle=$(count Screen00.bmp 220 140 200 200 0 2 0 2 48 53)
[ "$middle" -lt 20000 ] || fail "no model in the middle ($middle of 40000 background pixels)"
note "drawn on Wayland"

# The portal holds off idleness while the model is shown.
wait_for 10 grep -q "^PortalInhibit '' 8 " saver.log || fail "no portal Inhibit: $(cat saver.log)"

# Keys turn it.
keys F3 Up Up Left
sleep 1.5
keys F3
sleep 0.5
capture Screen01.bmp
[ "$("$PROBE" hash Screen00.bmp 160 80 320 320)" != "$("$PROBE" hash Screen01.bmp 160 80 320 320)" ] ||
  fail "the arrow keys did not turn the model"
note "keys turn the model"

# Resize: the window maximised with its title bar's maximise button (the
# second from the right of Qt's own decoration) draws at the new size.
locate
bar=$((top - 36))
right=$(convert where.bmp -crop "1024x1+0+$bar" +repage txt:- | awk -F'[,:]' '/#EFEFEF/ {x = $1} END {print x}')
[ -n "$right" ] || fail "cannot find the title bar"
xdotool mousemove $((right - 39)) "$bar" click 1
sleep 2
capture Screen04.bmp
size=$("$PROBE" size Screen04.bmp)
[ "${size% *}" -gt 640 ] || fail "the maximised window still draws $size"
note "maximised: draws $size"

# Full screen covers the output (the panel at its top too), and back.
top_is_viewer() { output_shot top.bmp && [ "$(count top.bmp 400 8 200 12 0 2 0 2 48 53)" -eq 2400 ]; }
top_is_panel() { ! top_is_viewer; }
corner_is_viewer() { top_is_viewer; }
corner_is_desktop() { top_is_panel; }
corner_is_viewer && fail "the window covers the panel before full screen"
keys alt+Return
wait_for 15 corner_is_viewer || fail "Alt+Return did not cover the output"
capture Screen02.bmp
note "full screen: capture $("$PROBE" size Screen02.bmp)"
keys alt+Return
wait_for 15 corner_is_desktop ||
  fail "the second Alt+Return did not bring the window back"
capture Screen03.bmp
[ "$("$PROBE" size Screen03.bmp)" = "$size" ] || fail "back in the window: capture is $("$PROBE" size Screen03.bmp), not $size"
note "back in the window"

# Quit with Esc and Yes.
keys Escape
sleep 1
keys Return
wait_for 15 bash -c "! kill -0 $kpid 2>/dev/null" || fail "kelmar did not quit"
wait "$kpid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc"
! grep -q -e "MIT-SCREEN-SAVER" -e "Xlib" err.log || fail "X11 warnings on Wayland: $(grep -e MIT -e Xlib err.log)"
echo "-- passed"
