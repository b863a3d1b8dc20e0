#!/usr/bin/env bash
# Builds Kelmar, writes the sample models and opens the viewer on the
# textured cube. Any arguments replace the model to open.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
model=("$@")
[ ${#model[@]} -gt 0 ] || model=(build/samples/cube.3ds)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "kelmar: no display found (DISPLAY is not set)." >&2
  echo "To run without a screen: xvfb-run -a -s '-screen 0 1024x768x24' scripts/run.sh" >&2
  exit 1
fi
exec build/app/kelmar "${model[@]}"
