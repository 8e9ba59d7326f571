#!/usr/bin/env bash
# Installs the Debian packages of the named sets, only those missing:
#   tools/install-deps.sh [SET...]     (default: build)
#   build  compiling the programs as shipped (dialogs, player, video input, man pages)
#   run    running installed programs (what the .deb depends on)
#   demo   `make demo`: build, openMSX to play the ROM it makes, and gnuplot for
#          `make rate-plot`
#   test   `make test`: build, and the test frameworks, the emulated MSX2+, the
#          dialog tests' private X server and tools, openMSX for the ROM test,
#          clang for the checked build
#   fuzz   the libFuzzer harnesses (clang and its fuzzing runtime; libz80ex for the player's)
#   all    every set
set -euo pipefail

build=(build-essential cmake ninja-build pkg-config libcli11-dev
       libspng-dev                                   # PNG in and out of s12tool
       libavformat-dev libavcodec-dev libswscale-dev # video into s12tool
       pasmo                                         # the Z80 player
       libwxgtk3.2-dev                               # the dialogs
       help2man                                      # the man pages
       gettext)                                      # the Japanese message catalog
# A Japanese font, so that the dialogs' texts do not show as boxes.
run=(libspng0 libavformat59 libavcodec59 libswscale6 libwxgtk3.2-1 fonts-ipafont-gothic)
# The ROM demo: an MSX2+ emulator and its free BIOS.
emulator=(openmsx cbios)
# make rate-plot: PSNR per frame from kvqpack's reports.
plot=(gnuplot-nox)
test=(libgtest-dev libbenchmark-dev libz80ex-dev
      clang-14 libclang-rt-14-dev                   # the checked build's compiler and sanitizers
      zlib1g-dev                                    # the golden test's stored files
      # the dialog tests: a private X server, keyboard driving, screenshots
      xvfb xauth xdotool x11-apps imagemagick fonts-ipafont-gothic
      # the install test: the completion it tries and the desktop entries it checks
      bash-completion desktop-file-utils)
fuzz=(clang-14 libclang-rt-14-dev libz80ex-dev)

[ $# -gt 0 ] || set -- build
packages=()
for set in "$@"; do
  case $set in
    build) packages+=("${build[@]}") ;;
    run) packages+=("${run[@]}") ;;
    demo) packages+=("${build[@]}" "${emulator[@]}" "${plot[@]}") ;;
    test) packages+=("${build[@]}" "${test[@]}" "${emulator[@]}") ;;
    fuzz) packages+=("${build[@]}" "${fuzz[@]}") ;;
    all) packages+=("${build[@]}" "${run[@]}" "${test[@]}" "${emulator[@]}" "${plot[@]}" "${fuzz[@]}") ;;
    *)
      echo "$0: unknown set '$set' (build, run, demo, test, fuzz, all)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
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
