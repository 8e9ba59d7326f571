#!/usr/bin/env bash
# Checks that the README and doc/ still describe the tree: every relative link
# leads to a file (and its #anchor to a heading there), every repository path
# named in backticks exists, and, given the player's symbols, every address of
# doc/player.md's memory map is the one the assembler gave its symbol.
# Usage: tools/check-docs.sh [SOURCE_DIR [KVQPLAY_SYM]]; prints each place
# that no longer holds and exits 1 if there is any.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
symbols=${2:-}

status=0
fail() {
  echo "$1"
  status=1
}

# A heading's anchor as the usual Markdown renderers make it.
slug() { tr 'A-Z' 'a-z' <<<"$1" | sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'; }

has_anchor() {
  local file=$1 anchor=$2 heading
  while IFS= read -r heading; do
    [ "$(slug "${heading#\#* }")" = "$anchor" ] && return 0
  done < <(grep -E '^#+ ' "$file")
  return 1
}

pages=(README.md doc/*.md)
for page in "${pages[@]}"; do
  folder=$(dirname "$page")
  while IFS=: read -r line target; do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*}
    anchor=${target#"$file"}
    anchor=${anchor#\#}
    [ -n "$file" ] && path="$folder/$file" || path=$page
    if [ ! -e "$path" ]; then
      fail "$page:$line: the link to $target leads nowhere"
    elif [ -n "$anchor" ] && ! has_anchor "$path" "$anchor"; then
      fail "$page:$line: $path has no heading for #$anchor"
    fi
  done < <(grep -n -o -E '\]\([^)]+\)' "$page" | sed -E 's/\]\((.*)\)$/\1/')

  # Paths in the tree; build outputs, make demo's output and placeholders
  # (NAME, patterns, wildcards) are not in it.
  while IFS=: read -r line path; do
    case $path in examples/out*) continue ;; esac
    [[ $path =~ [A-Z*%\ ] && ! -e $path ]] && continue
    [ -e "$path" ] || fail "$page:$line: \`$path\` is not in the tree"
  done < <(grep -n -o -E '`(lib|programs|z80|tests|tools|bench|doc|examples)/[^`]*`' "$page" | tr -d '`')
done

# The memory map: "| ADDRh... | `symbol`..." rows, the first address against
# the row's first name in backticks where that is one of the player's symbols.
if [ -n "$symbols" ]; then
  while IFS=: read -r line row; do
    address=$(sed -E 's/^\| *([0-9A-F]{4})h.*/\1/' <<<"$row")
    name=$(grep -o -E '`[^`]*`' <<<"$row" | head -n 1 | tr -d '`' || true)
    value=$(awk -v n="$name" '$1 == n {print $NF}' "$symbols")
    [ -n "$value" ] || continue
    value=$(sed -E 's/H$//' <<<"$value")
    value=${value: -4}
    [ "$value" = "$address" ] ||
      fail "doc/player.md:$line: $name is at ${value}h, the memory map says ${address}h"
  done < <(grep -n -E '^\| *[0-9A-F]{4}h' doc/player.md)
fi
exit $status
