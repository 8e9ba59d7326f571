#!/usr/bin/env bash
# Checks that po/ja.po translates every message the command line shows: the
# texts marked Tr, TrCount and N_ in programs/ and lib/ are gathered as xgettext does
# and merged with the catalog; any text left untranslated (or only fuzzy) is
# listed and the check fails. With --update the catalog itself is merged, so
# new texts appear in it untranslated, ready to be translated.
# Usage: tools/check-messages.sh [--update] [SOURCE_DIR]
set -euo pipefail
update=false
if [ "${1:-}" = "--update" ]; then update=true; shift; fi
cd "${1:-$(dirname "$0")/..}"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvq-messages.XXXXXX")
trap 'rm -rf "$work"' EXIT

mapfile -t sources < <(grep -rlE '\b(Tr|TrCount|N_)\(' programs lib --include='*.cpp' --include='*.h' | sort)
xgettext --from-code=UTF-8 -C --keyword=Tr --keyword=TrCount:1,2 --keyword=N_ --no-location \
  --sort-output --package-name=kvqtools -o "$work/kvqtools.pot" "${sources[@]}"
if $update; then
  msgmerge --quiet --update --backup=none --no-fuzzy-matching po/ja.po "$work/kvqtools.pot"
  exit 0
fi
msgmerge --quiet --no-fuzzy-matching -o "$work/ja.po" po/ja.po "$work/kvqtools.pot"
missing=$(msgattrib --untranslated --no-obsolete "$work/ja.po" | grep -c '^msgid ' || true)
if [ "$missing" -gt 1 ]; then  # the header is one
  echo "po/ja.po lacks $((missing - 1)) messages (tools/check-messages.sh --update adds them):"
  msgattrib --untranslated --no-obsolete "$work/ja.po" | grep -A3 '^msgid ' | tail -n +4
  exit 1
fi
obsolete=$(msgattrib --only-obsolete "$work/ja.po" | grep -c '^#~ msgid ' || true)
if [ "$obsolete" -gt 0 ]; then
  echo "po/ja.po has $obsolete messages the programs no longer show:"
  msgattrib --only-obsolete "$work/ja.po" | grep '^#~ msgid '
  exit 1
fi
echo "po/ja.po translates all $(($(grep -c '^msgid ' "$work/kvqtools.pot") - 1)) messages"
