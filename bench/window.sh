#!/bin/sh
# The monitor on a private desktop (Xvfb, a D-Bus session, a tray and a notification service) at
# the rates of the table in README.md here, each in a process of its own. Pass "memory" for the
# long run: 300 alerts/s until past 100,000, resident memory every minute.
# BENCHES may name several bench_window builds (build/bench/bench_window), run in turn at each rate
# for ROUNDS rounds (1): a before and after in one run. RATES picks the rates (0 20 200 300 2000),
# HIDDEN=1 measures with the window in the tray, CPUS pins each run (and its board-sim) with taskset.
set -eu
cd "$(dirname "$0")/.."
bench=build/bench/bench_window
if [ "${1:-}" = memory ]; then
  exec tests/ui/with-desktop.sh $bench 300 480 every 60
fi
exec tests/ui/with-desktop.sh sh -c '
  benches=$1 rates=$2 rounds=$3 hidden=$4 cpus=$5
  pin=; [ -n "$cpus" ] && pin="taskset -c $cpus"
  for rate in $rates; do
    round=0
    while [ $round -lt "$rounds" ]; do
      for bench in $benches; do
        if [ "$rate" -ge 2000 ]; then extra="60 clicks"; else extra=20; fi
        [ "$hidden" = 1 ] && extra="$extra hidden"
        printf "%s (load %s): " "$bench" "$(cut -d" " -f1-3 /proc/loadavg)"
        $pin $bench "$rate" $extra
      done
      round=$((round + 1))
    done
  done
' sh "${BENCHES:-$bench}" "${RATES:-0 20 200 300 2000}" "${ROUNDS:-1}" "${HIDDEN:-0}" "${CPUS:-}"
