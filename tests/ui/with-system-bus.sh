#!/bin/sh
# Runs a command with a private system bus on which a fake login manager and a fake NetworkManager
# run (fake_system.py); DBUS_SYSTEM_BUS_ADDRESS points at it. When either cannot start it fails and
# says which.
set -u
here=$(cd "$(dirname "$0")" && pwd)
for tool in dbus-daemon python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "with-system-bus: $tool is not installed (scripts/setup installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
PIDS=
fail() { echo "with-system-bus: $*" >&2; kill $PIDS 2>/dev/null; rm -rf "$work"; exit 1; }
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 >"$work/address" 2>"$work/bus.log" & PIDS="$PIDS $!"
i=0; until [ -s "$work/address" ]; do
  i=$((i+1)); [ $i -gt 300 ] && fail "the system bus did not start: $(tail -n 3 "$work/bus.log")"; sleep 0.1
done
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/address")
PYENV_VERSION=system python3 "$here/fake_system.py" >"$work/fake.out" 2>"$work/fake.log" & PIDS="$PIDS $!"
i=0; until grep -q ready "$work/fake.out" 2>/dev/null; do
  i=$((i+1)); [ $i -gt 300 ] && fail "the fake login and network managers did not start: $(tail -n 3 "$work/fake.log")"; sleep 0.1
done
"$@"; rc=$?
kill $PIDS 2>/dev/null
rm -rf "$work"
exit $rc
