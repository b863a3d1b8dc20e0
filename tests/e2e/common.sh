# Shared by the whole-program scripts: a private work folder, removed at the
# end with everything started from the script (the processes in `pids`, the
# last started first; KEEP_E2E=1 keeps the folder for a look), and polling.
#   e2e_start NAME   makes the folder kelmar-NAME.XXXXXX as $work
e2e_start() {
  work=$(mktemp -d -t "kelmar-$1.XXXXXX")
  pids=()
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${KEEP_E2E:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}

note() { echo "-- $*"; }

# Polls `cmd` every 0.1 s until it succeeds or `secs` pass.
wait_for() {
  local secs=$1; shift
  local end=$((SECONDS + secs))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
