#!/bin/sh
# The monitor on a private desktop (Xvfb, a D-Bus session, a tray and a notification service) at
# the rates of the table in README.md here, each in a process of its own. Pass "memory" for the
# long run: 300 alerts/s until past 100,000, resident memory every minute.
set -eu
cd "$(dirname "$0")/.."
bench=build/bench/bench_window
if [ "${1:-}" = memory ]; then
  exec tests/ui/with-desktop.sh $bench 300 480 every 60
fi
exec tests/ui/with-desktop.sh sh -c "
  $bench 0 20 && $bench 20 20 && $bench 200 20 && $bench 300 20 && $bench 2000 60 clicks"
