#!/bin/sh
# Runs a command on a private desktop: a D-Bus session, Xvfb, a tray host (trayer) and a
# notification service that records to $NOTIFICATIONS. When any of them cannot start it fails and
# says which: a test that needs them must never pass for want of them. With --no-tray first, no
# tray host: the test brings one itself. With --wayland first, a headless Wayland compositor
# (weston's headless backend: no GPU, no screen, no keyboard) instead of Xvfb and the tray, and Qt
# told to use it. With --a11y first, also the accessibility bus that screen readers listen on, and
# Qt told to speak on it.
set -u
mode=x11
a11y=no
case "${1:-}" in
  --no-tray) mode=x11-no-tray; shift ;;
  --wayland) mode=wayland; shift ;;
  --a11y) a11y=yes; shift ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
tools="dbus-run-session Xvfb xdpyinfo trayer xdotool python3"
[ $mode = wayland ] && tools="dbus-run-session weston python3"
[ $a11y = yes ] && tools="$tools /usr/libexec/at-spi-bus-launcher dbus-send"
for tool in $tools; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with-desktop: $tool is not installed (scripts/setup installs it)" >&2; exit 1; }
done
if [ $a11y = yes ] && ! /usr/bin/python3 -c "import pyatspi" 2>/dev/null; then
  echo "with-desktop: python3-pyatspi is not installed (scripts/setup installs it)" >&2; exit 1
fi
exec dbus-run-session -- sh -c '
  here=$1; mode=$2; a11y=$3; shift 3
  work=$(mktemp -d)
  fail() { echo "with-desktop: $*" >&2; kill $PIDS 2>/dev/null; rm -rf "$work"; exit 1; }
  PIDS=
  if [ $mode = wayland ]; then
    # The compositor puts its socket in a runtime directory of its own, owner-only as it insists.
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 >"$work/weston.log" 2>&1 & PIDS="$PIDS $!"
    i=0; until [ -S "$XDG_RUNTIME_DIR/wayland-test" ]; do
      i=$((i+1)); [ $i -gt 300 ] && fail "weston did not start: $(tail -n 3 "$work/weston.log")"; sleep 0.1
    done
    export WAYLAND_DISPLAY=wayland-test QT_QPA_PLATFORM=wayland
    unset DISPLAY
  else
    # Xvfb picks a free display itself and writes its number once it is ready.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 & PIDS="$PIDS $!"
    i=0; until [ -s "$work/display" ]; do
      i=$((i+1)); [ $i -gt 300 ] && fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"; sleep 0.1
    done
    export DISPLAY=:$(cat "$work/display")
    # On a busy machine a first client may find the new display not yet taking clients: wait until
    # one can open it.
    i=0; until xdpyinfo >/dev/null 2>&1; do
      i=$((i+1)); [ $i -gt 300 ] && fail "Xvfb on $DISPLAY takes no clients: $(tail -n 3 "$work/xvfb.log")"; sleep 0.1
    done
  fi
  if [ $mode = x11 ]; then
    # Started again if it gave up all the same.
    tray() {
      trayer --edge top --align right --widthtype request --height 28 --SetDockType true --transparent false \
        >"$work/trayer.log" 2>&1 & TRAYER=$!; PIDS="$PIDS $TRAYER"
    }
    tray; tries=1
    i=0; until xdotool search --classname trayer >/dev/null 2>&1; do
      i=$((i+1)); [ $i -gt 300 ] && fail "the tray host (trayer) did not start: $(tail -n 3 "$work/trayer.log")"
      if ! kill -0 $TRAYER 2>/dev/null; then
        [ $tries -ge 3 ] && fail "the tray host (trayer) ended $tries times: $(tail -n 3 "$work/trayer.log"); Xvfb: $(tail -n 3 "$work/xvfb.log")"
        tries=$((tries+1)); tray
      fi
      sleep 0.1
    done
  fi
  if [ $a11y = yes ]; then
    # The bus launcher keeps its socket in the runtime directory: a private one, so that desktops
    # running side by side do not share it.
    export XDG_RUNTIME_DIR=$work/runtime
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y.log" 2>&1 & PIDS="$PIDS $!"
    # Asked only once it runs: asked before, the session bus would start another, outside the
    # private runtime directory.
    i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true" &&
        bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null | tr -d " ") && [ -n "$bus" ]; do
      i=$((i+1)); [ $i -gt 300 ] && fail "the accessibility bus did not start: $(tail -n 3 "$work/a11y.log")"; sleep 0.1
    done
    # Its registry, which a screen reader asks for the programs, is started on the first question.
    i=0; until dbus-send --bus=$bus --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
        org.freedesktop.DBus.Properties.Get string:org.a11y.atspi.Accessible string:ChildCount >/dev/null 2>&1; do
      i=$((i+1)); [ $i -gt 300 ] && fail "the accessibility registry does not answer on $bus: $(tail -n 3 "$work/a11y.log")"; sleep 0.1
    done
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
  fi
  export NOTIFICATIONS=$work/notifications.jsonl
  PYENV_VERSION=system python3 "$here/notify_recorder.py" >"$NOTIFICATIONS" 2>"$work/recorder.log" & PIDS="$PIDS $!"
  i=0; until grep -q ready "$NOTIFICATIONS" 2>/dev/null; do
    i=$((i+1)); [ $i -gt 300 ] && fail "the notification recorder did not start: $(tail -n 3 "$work/recorder.log")"; sleep 0.1
  done
  "$@"; rc=$?
  kill $PIDS 2>/dev/null
  rm -rf "$work"
  exit $rc' sh "$here" "$mode" "$a11y" "$@"
