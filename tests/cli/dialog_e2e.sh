#!/usr/bin/env bash
# End to end: starts the real programs without arguments, so that each opens
# its dialog, and drives them with xdotool by keyboard alone. Saves a
# screenshot of each dialog. Run under tools/xvfb-test.sh:
#   dialog_e2e.sh APP_DIR S12GEN SCREENSHOT_DIR
set -Eeuo pipefail

app=$(realpath "$1") s12gen=$(realpath "$2") shots=$(realpath -m "$3")
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvq-e2e.XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# A command that fails unexpected ends the script too; say which.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR

# Waits up to 20 s for a command to succeed.
wait_for() {
  for _ in $(seq 400); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  fail "timed out waiting for: $*"
}

windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
window_count_is() { [ "$(windows "$1" | wc -l)" -eq "$2" ]; }
has_exited() { ! kill -0 "$1" 2>/dev/null; }

# Keys go to the window that has the input focus; without a window manager
# the focus is set by hand.
keys_to() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window"
  xdotool "$@"
}

shoot() { xwd -id "$1" -silent | convert xwd:- "png:$2"; }

start_dialog() {  # program caption -> sets pid and dialog
  "$app/$1" &
  pid=$!
  started+=("$pid")
  wait_for window_count_is "^$2\$" 1
  dialog=$(windows "^$2\$")
}

end_dialog_with_escape() {
  keys_to "$dialog" key Escape
  wait_for has_exited "$pid"
  wait "$pid" || fail "$1 ended with status $?"
}

# Dismisses the run's message box (a second window under the program's
# caption) with Enter once it is up.
other_window() { windows "^$1\$" | grep -vx "$dialog" | head -n 1 || true; }
# The box counts as up once the same window is still there a moment later.
box=
message_box_is_up() {
  box=$(other_window "$1")
  [ -n "$box" ] && sleep 0.1 && [ "$(other_window "$1")" = "$box" ]
}
dismiss_message_box() {
  wait_for message_box_is_up "$1"
  [ -n "${2:-}" ] && shoot "$box" "$2"
  keys_to "$box" key Return
  wait_for window_count_is "^$1\$" 1
}

# 1. kvqpack: name and tolerance typed, start pressed; outputs equal the
#    command's at the same tolerance.
mkdir "$work/dialog" "$work/command"
"$s12gen" --scene moving --frames 3 "$work/dialog/clip" >/dev/null
"$s12gen" --scene moving --frames 3 "$work/command/clip" >/dev/null
env -u DISPLAY "$app/kvqpack" -q -t 12 "$work/command/clip0000.s12"

cd "$work/dialog"
start_dialog kvqpack KVQPACK
sleep 0.3
shoot "$dialog" "$shots/kvqpack.png"
# Name box first; Tab: browse, start, exit, tolerance.
keys_to "$dialog" type --delay 10 clip0002.s12
keys_to "$dialog" key Tab Tab Tab Tab ctrl+a
keys_to "$dialog" type --delay 10 12
keys_to "$dialog" key shift+Tab shift+Tab space
dismiss_message_box KVQPACK "$shots/kvqpack-end.png"
for i in 0 1 2; do
  cmp "clip000$i.kvq" "$work/command/clip000$i.kvq" || fail "clip000$i.kvq differs from kvqpack -t 12"
done
[ ! -e clip0003.kvq ] || fail "a fourth output"
end_dialog_with_escape kvqpack

# 2. Stop from the keyboard in the progress window: only whole outputs stay,
#    and each equals the command's.
mkdir "$work/long"
"$s12gen" --scene moving --frames 60 "$work/long/clip" >/dev/null
cd "$work/long"
start_dialog kvqpack KVQPACK
keys_to "$dialog" type --delay 10 clip0000.s12
keys_to "$dialog" key Tab Tab space
wait_for window_count_is "^圧縮中 - KVQPACK\$" 1
progress=$(windows "^圧縮中 - KVQPACK\$")
shoot "$progress" "$shots/kvqpack-progress.png"
keys_to "$progress" key space
dismiss_message_box KVQPACK
end_dialog_with_escape kvqpack
written=$(ls clip*.kvq | wc -l)
[ "$written" -ge 1 ] && [ "$written" -lt 60 ] || fail "Stop left $written outputs"
mkdir "$work/long-command"
for ((i = 0; i < written; i++)); do
  cp "$(printf 'clip%04d.s12' "$i")" "$work/long-command/"
done
env -u DISPLAY "$app/kvqpack" -q "$work/long-command/clip0000.s12"
for ((i = 0; i < written; i++)); do
  name=$(printf 'clip%04d.kvq' "$i")
  cmp "$name" "$work/long-command/$name" || fail "$name is not whole"
done
echo "Stop after $written of 60 frames"

# 3. The other two dialogs open under their captions and end with Escape.
#    kvq2zrt browses first: a path typed into the real file chooser, in a
#    folder other than the one it shows, fills the name box, and start
#    converts that sequence.
mkdir "$work/picked"
cp "$work/dialog"/clip000[0-2].kvq "$work/picked/"
cd "$work/dialog"
start_dialog kvq2zrt "KVQ to ZRT"
sleep 0.3
shoot "$dialog" "$shots/kvq2zrt.png"
keys_to "$dialog" key Tab space
wait_for window_count_is "^Select a file\$" 1
chooser=$(windows "^Select a file\$")
keys_to "$chooser" key ctrl+l
keys_to "$chooser" type --delay 10 "$work/picked/clip0001.kvq"
# On a busy machine the location bar's completion can take the first Return.
for _ in 1 2 3; do
  sleep 0.3
  window_count_is "^Select a file\$" 0 && break
  keys_to "$chooser" key Return || true
  for _ in $(seq 60); do
    window_count_is "^Select a file\$" 0 && break
    sleep 0.05
  done
done
if ! window_count_is "^Select a file\$" 0; then
  shoot "$chooser" "$shots/chooser-failed.png" || true
  fail "the file chooser did not take the typed path (see $shots/chooser-failed.png)"
fi
keys_to "$dialog" key Tab space
dismiss_message_box "KVQ to ZRT"
env -u DISPLAY "$app/kvq2zrt" -q "$work/dialog/clip0000.kvq"
for i in 0 1 2; do
  cmp "$work/picked/clip000$i.zrt" "$work/dialog/clip000$i.zrt" ||
    fail "browsed run: clip000$i.zrt differs from kvq2zrt's"
done
end_dialog_with_escape kvq2zrt
start_dialog zrt2yjk "ZRT to YJK"
sleep 0.3
shoot "$dialog" "$shots/zrt2yjk.png"
end_dialog_with_escape zrt2yjk
echo "screenshots in $shots"
