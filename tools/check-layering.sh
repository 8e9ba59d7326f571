#!/usr/bin/env bash
# Checks that dependencies point one way: programs -> libraries -> format,
# common. Every folder includes only its own headers and those of the folders
# it may use; an include names its folder's root ("compress/...", "run/...").
# Usage: tools/check-layering.sh [SOURCE_DIR]; prints each include that
# breaks the rule and exits 1 if there is any.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

programs="run dialog compress transcode decode picture playercost ratecontrol format common z80"
# folder: its include root, then the roots its files may include besides it.
declare -A allowed=(
  [lib/common]="common:"
  [lib/format]="format:"
  [lib/compress]="compress:format common"
  [lib/transcode]="transcode:format common"
  [lib/decode]="decode:format common"
  [lib/picture]="picture:format common"
  [lib/playercost]="playercost:format common"
  [lib/ratecontrol]="ratecontrol:compress transcode playercost picture format common"
  [programs/run]="run:compress transcode decode picture ratecontrol playercost format common"
  [programs/dialog]="dialog:run format common"
  [programs/kvqpack]="-:$programs"
  [programs/kvq2zrt]="-:$programs"
  [programs/zrt2yjk]="-:$programs"
  [programs/s12tool]="-:$programs"
  [programs/kvqrom]="-:$programs"
  [z80]="z80:playercost decode format common"
)

status=0
for folder in "${!allowed[@]}"; do
  own=${allowed[$folder]%%:*}
  others=${allowed[$folder]#*:}
  while IFS=: read -r file line text; do
    included=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"$text")
    [ "$included" = "$own" ] && continue
    if [[ " $others " != *" $included "* ]]; then
      echo "$file:$line: $folder/ includes $included/: $text"
      status=1
    fi
  done < <(grep -n -H -E '^#include "[^"/]+/' -r "$folder" --include='*.h' --include='*.cpp' || true)
done
exit $status
