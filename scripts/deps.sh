#!/usr/bin/env bash
# Installs the Debian packages Kelmar needs to build, test and run, when missing.
set -euo pipefail
pkgs=(cmake make g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
      qt6-base-dev qt6-qpa-plugins qt6-image-formats-plugins strace libgl-dev libosmesa6-dev pkg-config xvfb xauth xdotool x11-utils openbox
      imagemagick fonts-liberation clang-format
      bubblewrap desktop-file-utils appstream man-db lintian dpkg-dev file binutils time
      libxss-dev x11-xserver-utils dbus-daemon
      tumbler qt6-wayland weston
      libtinygltf-dev libtinyobjloader-dev nlohmann-json3-dev libdraco-dev python3
      libassimp-dev)  # the format benchmark's comparison only, never linked into the programs
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
