#!/bin/sh
# Runs a command on a private desktop: a D-Bus session, Xvfb, a tray host (trayer) and a
# notification service that records to $NOTIFICATIONS.
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec dbus-run-session -- sh -c '
  here=$1; shift
  work=$(mktemp -d)
  # Xvfb picks a free display itself and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 & XPID=$!
  i=0; until [ -s "$work/display" ]; do i=$((i+1)); [ $i -gt 100 ] && { echo "with-desktop: no X" >&2; exit 1; }; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
  trayer --edge top --align right --widthtype request --height 28 --SetDockType true --transparent false >/dev/null 2>&1 & TPID=$!
  export NOTIFICATIONS=$work/notifications.jsonl
  PYENV_VERSION=system python3 "$here/notify_recorder.py" > "$NOTIFICATIONS" 2>/dev/null & RPID=$!
  i=0; until grep -q ready "$NOTIFICATIONS" 2>/dev/null; do i=$((i+1)); [ $i -gt 100 ] && { echo "with-desktop: no recorder" >&2; exit 1; }; sleep 0.1; done
  sleep 0.5
  "$@"; rc=$?
  kill $RPID $TPID $XPID 2>/dev/null
  rm -rf "$work"
  exit $rc' sh "$here" "$@"
