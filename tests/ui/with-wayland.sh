#!/bin/sh
# Runs a command under a headless Wayland compositor (weston's headless backend: no GPU, no
# screen) with a D-Bus session and the notification recorder ($NOTIFICATIONS); Qt is told to use
# Wayland. When any of them cannot start it fails and says which.
set -u
here=$(cd "$(dirname "$0")" && pwd)
for tool in dbus-run-session weston python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with-wayland: $tool is not installed (scripts/setup installs it)" >&2; exit 1; }
done
exec dbus-run-session -- sh -c '
  here=$1; shift
  work=$(mktemp -d)
  fail() { echo "with-wayland: $*" >&2; kill $PIDS 2>/dev/null; rm -rf "$work"; exit 1; }
  PIDS=
  # The compositor puts its socket in a runtime directory of its own, owner-only as it insists.
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -m 0700 "$XDG_RUNTIME_DIR"
  weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 >"$work/weston.log" 2>&1 & PIDS="$PIDS $!"
  i=0; until [ -S "$XDG_RUNTIME_DIR/wayland-test" ]; do
    i=$((i+1)); [ $i -gt 300 ] && fail "weston did not start: $(tail -n 3 "$work/weston.log")"; sleep 0.1
  done
  export WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
  unset DISPLAY
  export NOTIFICATIONS=$work/notifications.jsonl
  PYENV_VERSION=system python3 "$here/notify_recorder.py" >"$NOTIFICATIONS" 2>"$work/recorder.log" & PIDS="$PIDS $!"
  i=0; until grep -q ready "$NOTIFICATIONS" 2>/dev/null; do
    i=$((i+1)); [ $i -gt 300 ] && fail "the notification recorder did not start: $(tail -n 3 "$work/recorder.log")"; sleep 0.1
  done
  "$@"; rc=$?
  kill $PIDS 2>/dev/null
  rm -rf "$work"
  exit $rc' sh "$here" "$@"
