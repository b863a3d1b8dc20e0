#!/usr/bin/env bash
# The program's command line without a window system: --help, --version,
# and a clear refusal when there is no display.
set -uo pipefail
KELMAR=$1 SAMPLES=$2
work=$(mktemp -d -t kelmar-cli.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$KELMAR" --help 2>"$work/err") || fail "--help exited with $?"
grep -q "^Usage: kelmar" <<<"$out" || fail "--help printed no usage: $out"
[ ! -s "$work/err" ] || fail "--help wrote to standard error"

out=$("$KELMAR" --version) || fail "--version exited with $?"
[ "$out" = "Kelmar v1.0" ] || fail "--version printed '$out'"

# No display: a clear message and a non-zero exit, no crash.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work" \
  "$KELMAR" "$SAMPLES/cube.3ds" >"$work/out" 2>"$work/err"
rc=$?
[ $rc -ne 0 ] || fail "no display, yet exit code 0"
[ $rc -lt 128 ] || fail "no display: killed by signal $((rc - 128))"
grep -qi "display" "$work/err" || fail "no display, and no message saying so: $(cat "$work/err")"
echo "-- passed"
