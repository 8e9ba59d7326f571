#!/usr/bin/env bash
# Runs a command against a private Xvfb server (1280x1024x24) and stops the
# server by its process id afterwards:  tools/xvfb-test.sh COMMAND [ARGS...]
# The first free display number from a per-process starting point is taken,
# with its own authorisation cookie, so that several tests can run at once.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kvq-xvfb.XXXXXX")
xvfb_pid=
stop_server() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

export XAUTHORITY="$work/Xauthority"
start=$((100 + $$ % 400))
for number in $(seq "$start" $((start + 200))); do
  [ -e "/tmp/.X${number}-lock" ] && continue
  [ -e "/tmp/.X11-unix/X${number}" ] && continue
  : >"$XAUTHORITY"
  xauth -q -f "$XAUTHORITY" add ":$number" . "$(mcookie)"
  Xvfb ":$number" -auth "$XAUTHORITY" -screen 0 1280x1024x24 -nolisten tcp -noreset \
    >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$number"
  for _ in $(seq 100); do
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    if xdotool getdisplaygeometry >/dev/null 2>&1; then break 2; fi
    sleep 0.05
  done
  # Taken meanwhile by another server, or not ready: try the next number.
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
if [ -z "$xvfb_pid" ]; then
  echo "$0: no Xvfb server could be started" >&2
  cat "$work/xvfb.log" >&2 || true
  exit 1
fi

# The file chooser keeps its settings in memory only; texts are UTF-8.
export GSETTINGS_BACKEND=memory
export LC_ALL=C.UTF-8
export NO_AT_BRIDGE=1
"$@"
