#!/bin/sh
# A second start on the settings of a running monitor, on a private desktop: from starting it to
# the first monitor's window on the screen and the second ended, N times (20 unless given), each
# time against a first monitor freshly started in the tray. Prints each time and the median.
set -eu
cd "$(dirname "$0")/.."
exec tests/ui/with-desktop.sh sh -c '
  bin=$PWD/build/sorvanta-monitor
  dir=$(mktemp -d)
  trap "rm -rf $dir" EXIT
  shown() { xdotool search --onlyvisible --name "^Sorvanta Monitor\$" >/dev/null 2>&1; }
  ms() { echo $(( $(date +%s%N) / 1000000 )); }
  times=
  for i in $(seq "$1"); do
    "$bin" -config "$dir" -tray 2>/dev/null & first=$!
    until [ -e "$dir/monitor.lock" ]; do sleep 0.05; done  # taken after the name on the bus
    sleep 1  # its window built, its event loop running
    shown && { echo "the window was already shown" >&2; exit 1; }
    t0=$(ms)
    "$bin" -config "$dir" 2>/dev/null & second=$!
    until shown; do :; done
    t1=$(ms)
    wait $second
    t2=$(ms)
    t=$(( t1 > t2 ? t1 : t2 ))
    times="$times $((t - t0))"
    kill $first; wait $first || true
    rm -f "$dir/monitor.lock"
  done
  echo "second start to the first one'\''s window shown (ms):$times"
  echo "median: $(printf "%s\n" $times | sort -n | sed -n "$(( ($1 + 1) / 2 ))p") ms"
' sh "${1:-20}"
