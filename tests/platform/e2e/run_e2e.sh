#!/bin/bash
# Drives the probe program on a private Xvfb server (24 bits) with openbox:
# keyboard menu choice, held arrow keys, a message box answered with Return
# while timers keep running, pixels of a shown frame, full screen, closing.
# Usage: run_e2e.sh PROBE
set -u
probe=$1
for tool in Xvfb xdotool openbox import convert; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Without a display the program says so and stops, without a crash.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$probe" >/dev/null 2>"$work/nodisplay"
status=$?
[ "$status" -eq 2 ] && grep -q 'no display' "$work/nodisplay" || fail "no display: status $status, $(cat "$work/nodisplay")"
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4242 "$probe" >/dev/null 2>"$work/nodisplay"
status=$?
[ "$status" -eq 2 ] && grep -q 'cannot open the display' "$work/nodisplay" || fail "bad display: status $status, $(cat "$work/nodisplay")"

# Xvfb picks a free display number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

"$probe" >"$work/out" 2>"$work/err" &
probe_pid=$!
pids+=($probe_pid)

# wait_for PATTERN [SECONDS]: a line of the probe's output matches.
wait_for() {
    local deadline=$((SECONDS + ${2:-10}))
    while ((SECONDS < deadline)); do
        grep -qE "$1" "$work/out" && return 0
        sleep 0.1
    done
    return 1
}
count() { grep -cE "$1" "$work/out"; }
# wait_count PATTERN N: at least N lines match (within 5 s).
wait_count() {
    local deadline=$((SECONDS + 5))
    while ((SECONDS < deadline)); do
        [ "$(count "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
}
pixel() {
    import -window root "$work/shot.png" 2>/dev/null
    convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r+0.5)],%[fx:int(255*p{$1,$2}.g+0.5)],%[fx:int(255*p{$1,$2}.b+0.5)]" info:
}
focus_main() { xdotool search --sync --name '^Kelmar probe$' windowactivate --sync 2>/dev/null; sleep 0.3; }

wait_for '^READY' 15 || { cat "$work/err"; echo "FAIL: the probe did not start"; exit 1; }
grep -q '^DEPTH 24$' "$work/out" || fail "screen depth: $(grep DEPTH "$work/out")"
wait_for '^PAINT' 5 || fail "no WM_PAINT after showing the window"
focus_main
# Each paint shows the same frame again; that must not ask for another paint.
sleep 0.5
paints=$(count '^PAINT')
sleep 1
[ "$(count '^PAINT')" -eq "$paints" ] || fail "an unchanged frame keeps asking for paints ($paints, then $(count '^PAINT'))"

# Where the program thinks its client area is, and what the screen shows there.
xdotool key F6
wait_for '^CLIENT' 5 || fail "no CLIENT line"
read -r _ cx cy cw ch <<<"$(grep '^CLIENT' "$work/out" | tail -1)"
[ "$cw $ch" = "320 240" ] || fail "client size $cw x $ch"
sleep 0.5
[ "$(pixel $((cx + 5)) $((cy + 5)))" = "255,0,255" ] || fail "frame pixel at the client's top left: $(pixel $((cx + 5)) $((cy + 5)))"
[ "$(pixel $((cx + cw - 3)) $((cy + ch - 3)))" = "255,0,255" ] || fail "frame pixel at the client's bottom right"

# A menu item chosen with the keyboard arrives as its command.
xdotool key alt+s
sleep 0.7
xdotool key Return
wait_for '^COMMAND 19802 0$' 5 || fail "the menu item did not arrive as WM_COMMAND 19802"
wait_for '^MENULOOP exit' 5 || fail "no WM_EXITMENULOOP"
grep -q '^MENULOOP enter' "$work/out" || fail "no WM_ENTERMENULOOP"

# F10 opens the bar from the keyboard as well.
focus_main
xdotool key F10
sleep 0.7
xdotool key Return
wait_count '^COMMAND 19802 0$' 2 || fail "F10 and Return did not choose the first item"

# Minimising from the window manager: SC_MINIMIZE, then WM_SIZE SIZE_MINIMIZED;
# coming back gives the client size again.
xdotool search --name '^Kelmar probe$' windowminimize --sync 2>/dev/null
wait_for '^SIZE 1 0 0$' 5 || fail "no WM_SIZE SIZE_MINIMIZED"
xdotool search --name '^Kelmar probe$' windowactivate --sync 2>/dev/null
wait_count '^SIZE 0 320 240$' 2 || fail "no WM_SIZE after restoring"

# An arrow key held down repeats, with the repeat bit.
focus_main
xdotool keydown Up
sleep 1.5
xdotool keyup Up
sleep 0.3
repeats=$(count '^KEY 38 repeat=1 ')
[ "$repeats" -ge 3 ] || fail "held Up gave $repeats repeats"
[ "$(count '^KEY 38 repeat=0 ')" -ge 1 ] || fail "no first Up key-down"

# Tab reaches the program (no focus move), Alt+Return as a system key.
xdotool key Tab
wait_for '^KEY 9 repeat=0 alt=0 sys=0$' 5 || fail "Tab did not reach the window"
xdotool key alt+Return
wait_for '^COMMAND 49809 1$' 5 || fail "Alt+Return did not become the accelerator's command"

# Esc: the accelerator's command opens a box; timers run meanwhile; Return is OK.
xdotool key Escape
wait_for '^BOX open' 5 || fail "Esc did not open the box"
sleep 0.5
before=$(count '^TIMER')
sleep 1.5
after=$(count '^TIMER')
[ "$after" -gt "$before" ] || fail "timers stopped while the box was open ($before -> $after)"
xdotool search --sync --name '^Probe question$' windowactivate --sync 2>/dev/null
sleep 0.3
xdotool key Return
wait_for '^BOX 1$' 5 || fail "Return on the box did not give IDOK: $(grep '^BOX' "$work/out" | tail -1)"

# The open-file dialog: a typed name without extension gets the default one.
mkdir -p "$work/models"
: >"$work/models/cube.3ds"
xdotool key F7
xdotool search --sync --name '^Open a 3DStudio File$' windowactivate --sync 2>/dev/null
sleep 0.5
xdotool type --delay 20 "$work/models/cube"
sleep 0.3
xdotool key Return
wait_for '^OPEN ' 10 || fail "the open-file dialog did not return"
grep -qxF "OPEN 1 $work/models/cube.3ds" "$work/out" || fail "open-file answer: $(grep '^OPEN' "$work/out")"

# The colour dialog starts from CC_RGBINIT's colour; Return takes it.
focus_main
xdotool key F8
xdotool search --sync --name 'Select Colou?r' windowactivate --sync 2>/dev/null
sleep 0.5
xdotool key Return
wait_for '^COLOR ' 10 || fail "the colour dialog did not return"
grep -q '^COLOR 1 563412$' "$work/out" || fail "colour answer: $(grep '^COLOR' "$work/out")"

# Full screen: the window covers the screen and the menu bar hides, so a
# 640x480 picture fills the 4:3 screen edge to edge.
focus_main
xdotool key F5
wait_for '^SIZE 0 1024 768' 5 || fail "no WM_SIZE for full screen"
sleep 1
[ "$(pixel 512 600)" = "0,0,255" ] || fail "full-screen picture: $(pixel 512 600)"
[ "$(pixel 2 600)" = "0,0,255" ] || fail "full-screen left edge: $(pixel 2 600)"
[ "$(pixel 512 2)" = "0,0,255" ] || fail "full-screen top edge (menu bar shown?): $(pixel 512 2)"

# Closing from the window manager ends the program normally.
focus_main
xdotool key alt+F4
wait_for '^EXIT 0$' 10 || fail "Alt+F4 did not end the program"
wait "$probe_pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

if [ "$failures" -ne 0 ]; then
    echo "--- probe output"; cat "$work/out"; echo "--- probe errors"; cat "$work/err"
    exit 1
fi
[ -n "${E2E_VERBOSE:-}" ] && cat "$work/out"
echo "platform e2e: all checks passed"
