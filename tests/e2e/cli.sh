#!/usr/bin/env bash
# The three programs' command lines, without a window system: a table of
# cases with their exit status, what standard output starts with and what
# standard error holds; and the viewer's clear refusal when there is no
# display.
#   cli.sh KELMAR KELMAR_RENDER KELMAR_INFO SAMPLES
set -uo pipefail
KELMAR=$1 RENDER=$2 INFO=$3 SAMPLES=$4
work=$(mktemp -d -t kelmar-cli.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cube=$SAMPLES/cube.3ds missing=$work/missing.3ds

# status | program and arguments | start of standard output ("" for none) |
# standard error: "" for nothing, else an extended regular expression that
# its first line matches; usage errors (status 2) add the usage line.
cases=(
  "0|kelmar --help|Usage: kelmar|"
  "0|kelmar -h|Usage: kelmar|"
  "0|kelmar --version|Kelmar v1.0|"
  "2|kelmar --versoin $cube||^kelmar: unknown option --versoin$"
  "2|kelmar -x||^kelmar: unknown option -x$"
  "2|kelmar --size 640 $cube||^kelmar: bad value '640' for --size"
  "2|kelmar --size 0x480||^kelmar: bad value '0x480' for --size"
  "2|kelmar --background red||^kelmar: bad value 'red' for --background"
  "2|kelmar --background||^kelmar: option --background needs a value$"
  "0|kelmar-info --help|Usage: kelmar-info|"
  "0|kelmar-info --version|kelmar-info |"
  "0|kelmar-info $cube|$cube|"
  "0|kelmar-info --json $cube|{|"
  "0|kelmar-info -- $cube|$cube|"
  "1|kelmar-info $missing||^kelmar-info: $missing: I/O Error: Can't find $missing$"
  "1|kelmar-info $missing $cube|$cube|^kelmar-info: $missing: "
  "2|kelmar-info --bogus $cube||^kelmar-info: unknown option --bogus$"
  "2|kelmar-info||^kelmar-info: no FILE given$"
  "0|kelmar-render --help|Usage: kelmar-render|"
  "0|kelmar-render --version|kelmar-render |"
  "0|kelmar-render -s 32 $cube $work/out.png||"
  "1|kelmar-render $missing $work/out.png||^kelmar-render: $missing: Can't find"
  "1|kelmar-render $cube $work/none/out.png||^kelmar-render: cannot write $work/none/out.png: "
  "2|kelmar-render --bogus $cube $work/out.png||^kelmar-render: unknown option --bogus$"
  "2|kelmar-render $cube||^kelmar-render: expected MODEL and OUTPUT.png$"
  "2|kelmar-render -s 0 $cube $work/out.png||^kelmar-render: bad value '0' for -s"
)
for c in "${cases[@]}"; do
  IFS='|' read -r status command out err <<<"$c"
  read -r -a argv <<<"$command"
  case "${argv[0]}" in
  kelmar) argv[0]=$KELMAR ;;
  kelmar-info) argv[0]=$INFO ;;
  kelmar-render) argv[0]=$RENDER ;;
  esac
  # No display, no debug switch: a usage error must not need either.
  env -u DISPLAY -u WAYLAND_DISPLAY -u KELMAR_DEBUG XDG_CONFIG_HOME="$work" "${argv[@]}" >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" -eq "$status" ] || fail "$command: status $rc, expected $status ($(head -c 300 "$work/err"))"
  if [ -n "$out" ]; then
    [ "$(head -c ${#out} "$work/out")" = "$out" ] || fail "$command: standard output starts '$(head -c 60 "$work/out")'"
  else
    [ ! -s "$work/out" ] || fail "$command: wrote to standard output"
  fi
  if [ -z "$err" ]; then
    [ ! -s "$work/err" ] || fail "$command: wrote to standard error: $(head -n 3 "$work/err")"
  else
    head -n1 "$work/err" | grep -qE -- "$err" || fail "$command: standard error '$(head -n1 "$work/err")'"
    lines=$([ "$status" -eq 2 ] && echo 2 || echo 1)
    [ "$(wc -l <"$work/err")" -eq "$lines" ] || fail "$command: $(wc -l <"$work/err") lines on standard error"
    [ "$status" -ne 2 ] || sed -n 2p "$work/err" | grep -q "^Usage: ${command%% *} " ||
      fail "$command: no usage line: $(cat "$work/err")"
  fi
  echo "-- $status  $command"
done

# kelmar-render MODEL - writes the PNG to standard output.
"$RENDER" -s 48 "$cube" - >"$work/stdout.png" || fail "kelmar-render MODEL - failed"
[ "$(identify -format '%m %[fx:max(w,h)]' "$work/stdout.png")" = "PNG 48" ] || fail "kelmar-render MODEL - wrote no 48-pixel PNG"
# The reader's trace only with -v or KELMAR_DEBUG=1.
for way in "-v" "KELMAR_DEBUG=1"; do
  if [ "$way" = -v ]; then "$INFO" -v "$cube" >/dev/null 2>"$work/err"; else env KELMAR_DEBUG=1 "$INFO" "$cube" >/dev/null 2>"$work/err"; fi
  [ -s "$work/err" ] || fail "kelmar-info with $way shows no trace"
done

# No display: a clear message and status 1, no crash.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work" \
  "$KELMAR" "$cube" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -eq 1 ] || fail "no display: exit code $rc, expected 1"
grep -qi "display" "$work/err" || fail "no display, and no message saying so: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "no display: more than one line: $(cat "$work/err")"
# No platform plugin that can run: one line and status 1, never Qt's abort.
mkdir -m 700 "$work/run"
for way in "WAYLAND_DISPLAY=no-such-compositor" "QT_QPA_PLATFORM=no-such-platform" \
           "QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=no-such-compositor"; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work" $way \
    "$KELMAR" "$cube" >"$work/out" 2>"$work/err"
  rc=$?
  [ $rc -eq 1 ] || fail "$way: exit code $rc, expected 1: $(head -c 300 "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^kelmar: ' "$work/err" || fail "$way: $(cat "$work/err")"
  echo "-- 1  $way kelmar MODEL: $(cat "$work/err")"
done
echo "-- passed"
