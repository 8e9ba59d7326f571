#!/usr/bin/env bash
# Checks that every folder includes only its own headers and those of the
# folders below it: programs -> front ends and subsystems -> format/, common/.
# Usage: tools/check-layering.sh [SOURCE_DIR]; prints each include that
# breaks the rule and exits 1 if there is any.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# folder: the folders its files may include besides their own.
declare -A allowed=(
  [common]=""
  [format]=""
  [quantizer]="format"
  [compressor]="quantizer format common"
  [transcoder]="format common"
  [decoder]="format common"
  [picture]="common"
  [framegen]="common"
  [ui]="common"
  [dialog]="common"
  [player]="decoder format common"
  [app]="compressor transcoder decoder quantizer format common picture player ui dialog"
)

status=0
for folder in "${!allowed[@]}"; do
  while IFS=: read -r file line text; do
    included=$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"$text")
    [ "$included" = "$folder" ] && continue
    if [[ " ${allowed[$folder]} " != *" $included "* ]]; then
      echo "$file:$line: $folder/ includes $included/: $text"
      status=1
    fi
  done < <(grep -n -H -E '^#include "[^"/]+/' -r "$folder" --include='*.h' --include='*.cpp' || true)
done
exit $status
