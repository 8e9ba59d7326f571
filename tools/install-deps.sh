#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(build-essential cmake libgtest-dev libbenchmark-dev libcli11-dev libssl-dev
          libspng-dev  # PNG in and out of s12tool
          pasmo libz80ex-dev
          # the ROM demo test: an MSX2+ emulator and its free BIOS
          openmsx cbios
          # the dialogs, and a Japanese font so that their texts do not show as boxes
          libwxgtk3.2-dev fonts-ipafont-gothic
          # the dialog tests: a private X server, keyboard driving, screenshots
          xvfb xauth xdotool x11-apps imagemagick
          # the libFuzzer harnesses
          clang-14 libclang-rt-14-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
