#!/bin/sh
# The real program's memory on a private desktop (Xvfb, a D-Bus session, a tray and a notification
# service), against a real board-sim process: idle, then at each RATE given (alerts/s, default
# "200"). Each figure is taken after SECONDS_AT_RATE (default 30) at that rate, from the program's
# smaps_rollup: resident (Rss), of it anonymous (Anonymous: the heap, the threads' arenas and
# stacks, what the program wrote) and file-backed (Shared_Clean, Private_Clean), and proportional
# (Pss: shared pages divided among the processes that map them). MONITORS (build/sorvanta-monitor)
# may name several builds, run in turn at each rate, for a before and after in one run; EVERY=S
# also prints the figures every S seconds during each period (flat or growing). TOGETHER=1 runs
# the builds side by side instead (each against a board-sim of its own), for a long run; IDLE=0
# leaves the idle period out.
set -eu
cd "$(dirname "$0")/.."
exec tests/ui/with-desktop.sh sh -c '
  secs=$1; every=$2; monitors=$3; together=$4; idle=$5; shift 5
  sample() {
    awk -v what="$1" "/^(Rss|Pss|Anonymous|Shared_Clean|Private_Clean):/ { printf \"%s %.1f MiB  \", \$1, \$2 / 1024 } END { print what }" /proc/$2/smaps_rollup
  }
  # The given builds at once at this rate, each against a board-sim of its own.
  period() {
    rate=$1; shift
    runs=
    for monitor in "$@"; do
      dir=$(mktemp -d)
      build/board-sim --rate "$rate" >"$dir/sim.out" 2>&1 & echo $! >"$dir/sim.pid"
      until grep -q "listening on" "$dir/sim.out" 2>/dev/null; do sleep 0.1; done
      addr=$(sed -n "s/^listening on //p" "$dir/sim.out" | head -1)
      printf "{\"board\": \"%s\", \"token\": \"demo-token\"}\n" "$addr" >"$dir/config.json"
      "$monitor" -config "$dir" 2>/dev/null & echo $! >"$dir/mon.pid"
      echo "$monitor" >"$dir/name"
      runs="$runs $dir"
    done
    if [ "$every" -gt 0 ]; then
      t=0
      while [ $((t + every)) -lt "$secs" ]; do
        sleep "$every"; t=$((t + every))
        for dir in $runs; do sample "  ${t}s $(cat $dir/name) (load $(cut -d" " -f1 /proc/loadavg))" $(cat $dir/mon.pid); done
      done
      sleep $((secs - t))
    else
      sleep "$secs"
    fi
    for dir in $runs; do
      mon=$(cat $dir/mon.pid) sim=$(cat $dir/sim.pid)
      sample "at $rate/s: $(cat $dir/name) (load $(cut -d" " -f1-3 /proc/loadavg))" $mon
      kill $mon; wait $mon || true
      kill $sim; wait $sim || true
      rm -rf "$dir"
    done
  }
  rates="$*"; [ "$idle" = 1 ] && rates="0 $rates"
  for rate in $rates; do
    if [ "$together" = 1 ]; then
      period "$rate" $monitors
    else
      for monitor in $monitors; do period "$rate" "$monitor"; done
    fi
  done
' sh "${SECONDS_AT_RATE:-30}" "${EVERY:-0}" "${MONITORS:-build/sorvanta-monitor}" "${TOGETHER:-0}" "${IDLE:-1}" "${@:-200}"
