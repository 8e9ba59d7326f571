#!/usr/bin/env bash
# Makes the Debian package into a fresh folder and checks what it holds and
# depends on: package_test.sh BUILD_DIR
set -Eeuo pipefail
build=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/kvq-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb=$(ls "$work"/kvqtools_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
# The libraries the programs and the dialog module load, found by dpkg-shlibdeps.
for library in libspng0 libwxgtk3.2-1 libavformat59 libavcodec59 libswscale6 libstdc++6; do
  [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -c "$deb" | awk '{print $6}' >"$work/files"
for file in ./usr/bin/kvqpack ./usr/bin/kvq2zrt ./usr/bin/zrt2yjk ./usr/bin/s12tool ./usr/bin/kvqrom \
            ./usr/lib/kvqtools/kvqdialog.so ./usr/share/man/man1/kvqpack.1.gz \
            ./usr/share/applications/kvqpack.desktop ./usr/share/bash-completion/completions/s12tool \
            ./usr/share/locale/ja/LC_MESSAGES/kvqtools.mo; do
  grep -qx -- "$file" "$work/files" || fail "the package lacks $file"
done
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "one-line description"
echo "$(basename "$deb"): $(wc -l <"$work/files") entries; Depends: $depends"
