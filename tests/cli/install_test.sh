#!/usr/bin/env bash
# Installs the build into a fresh prefix under DESTDIR and uses it from there:
# every program runs on frames of the sample clip (outputs equal to the build
# tree's), the man pages, completion and desktop entries are in place, and a
# dialog opens from the installed program, with its module found where it was
# installed. Run under tools/xvfb-test.sh:
#   install_test.sh BUILD_DIR SOURCE_DIR
set -Eeuo pipefail

build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d "${TMPDIR:-/tmp}/kvq-install.XXXXXX")
dialog_pid=
cleanup() {
  if [ -n "$dialog_pid" ]; then kill "$dialog_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR

prefix=/opt/kvqtools
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$work/install.log"
installed="$root$prefix"
bin="$installed/bin"

# 1. The layout: programs in bin/, the dialog module in its own folder only.
programs=(kvqpack kvq2zrt zrt2yjk s12tool kvqrom)
for program in "${programs[@]}"; do
  [ -x "$bin/$program" ] || fail "$bin/$program is not installed"
  zcat "$installed/share/man/man1/$program.1.gz" | grep -q '^\.SH OPTIONS' ||
    fail "the man page of $program has no options"
  [ -f "$installed/share/bash-completion/completions/$program" ] ||
    fail "no completion for $program"
done
[ -f "$installed/lib/kvqtools/kvqdialog.so" ] || fail "the dialog module is not installed"
[ ! -e "$bin/kvqdialog.so" ] || fail "the dialog module is installed beside the programs"
zcat "$installed/share/man/man1/kvqpack.1.gz" | grep -q 'tolerance' ||
  fail "kvqpack's man page does not name --tolerance"
for program in kvqpack kvq2zrt zrt2yjk; do
  entry="$installed/share/applications/$program.desktop"
  [ -f "$entry" ] || fail "no desktop entry for $program"
  grep -qx "Exec=$program" "$entry" || fail "$entry does not start $program"
  if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
done
[ -f "$installed/share/icons/hicolor/scalable/apps/kvqtools.svg" ] || fail "no icon"

# 2. Every program on the first frames of the sample, from the installed
# tree and from the build tree: the same bytes.
run_chain() {  # BIN_DIR FOLDER
  local bin_dir=$1 folder=$2
  mkdir -p "$folder"
  "$bin_dir/s12tool" -q import "$work/png/%04d.png" "$folder/clip"
  "$bin_dir/kvqpack" -q "$folder/clip0000.s12"
  "$bin_dir/kvq2zrt" -q "$folder/clip0000.kvq"
  "$bin_dir/zrt2yjk" -q "$folder/clip0000.zrt"
  "$bin_dir/kvqrom" -q "$folder/clip0000.zrt" "$folder/clip.rom"
  "$bin_dir/s12tool" -q export "$folder/clip%04d_.s12" "$folder/out%04d.png"
  "$bin_dir/s12tool" -q sheet "$folder/clip%04d_.s12" "$folder/sheet.png"
  "$bin_dir/s12tool" compare --csv "$folder/clip%04d.s12" "$folder/clip%04d_.s12" >"$folder/compare.csv"
}
mkdir "$work/png"
cp "$source"/examples/testsrc2/000[0-3].png "$work/png/"
run_chain "$bin" "$work/installed"
run_chain "$build/bin" "$work/built"
for file in clip0000.s12 clip0003.kvq clip0003.zrt clip0003_.s12 clip.rom out0003.png sheet.png \
            compare.csv; do
  cmp "$work/installed/$file" "$work/built/$file" || fail "$file differs from the build tree's"
done
[ ! -e "$work/installed/clip0004.s12" ] || fail "more frames imported than there are"

# The Japanese messages come from the catalog installed with the programs.
message=$(env -u LC_ALL -u LANGUAGE LANG=ja_JP.UTF-8 "$bin/kvq2zrt" "$work/none0000.kvq" 2>&1 || true)
[[ $message == *"ファイルが見つかりません"* ]] || fail "no Japanese message from the installed tree: $message"
[ -f "$installed/share/locale/ja/LC_MESSAGES/kvqtools.mo" ] || fail "no message catalog"

# 3. Completion as bash offers it, options taken from the installed program.
PATH="$bin:$PATH" bash -c '
  source /usr/share/bash-completion/bash_completion
  source "$1"
  COMP_WORDS=(kvqpack --tol); COMP_CWORD=1; COMP_LINE="kvqpack --tol"; COMP_POINT=${#COMP_LINE}
  _kvqtools kvqpack --tol kvqpack
  printf "%s\n" "${COMPREPLY[@]}"
  COMP_WORDS=(s12tool im); COMP_CWORD=1; COMP_LINE="s12tool im"; COMP_POINT=${#COMP_LINE}
  _kvqtools s12tool im s12tool
  printf "%s\n" "${COMPREPLY[@]}"' _ "$installed/share/bash-completion/completions/kvqpack" \
  >"$work/completion.txt"
grep -qx -- '--tolerance' "$work/completion.txt" || fail "no --tolerance offered: $(cat "$work/completion.txt")"
grep -qx -- 'import' "$work/completion.txt" || fail "no import offered: $(cat "$work/completion.txt")"

# 4. The installed kvqpack without arguments opens its dialog; Escape ends it.
"$bin/kvqpack" 2>"$work/dialog.log" &
dialog_pid=$!
dialog=
for _ in $(seq 400); do
  dialog=$(xdotool search --onlyvisible --name '^KVQPACK$' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  kill -0 "$dialog_pid" 2>/dev/null || fail "kvqpack ended without a dialog: $(cat "$work/dialog.log")"
  sleep 0.05
done
[ -n "$dialog" ] || fail "no dialog window from the installed kvqpack"
xdotool windowfocus --sync "$dialog"
xdotool key Escape
wait "$dialog_pid" || fail "the dialog ended with status $?"
dialog_pid=
echo "installed under $prefix: ${#programs[@]} programs ran, the dialog opened"
