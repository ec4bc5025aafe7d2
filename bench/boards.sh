#!/bin/sh
# Several boards against one: the real program on a private desktop (Xvfb, a D-Bus session, a
# tray and a notification service), following 1 board-sim process at 200 alerts/s, then 10 at 20
# alerts/s each, side by side for ROUNDS rounds (default 2). Each figure is taken once every board
# is connected and SETTLE seconds (default 10) have passed: the program's CPU time (all threads)
# over MEASURE seconds (default 30) from /proc/PID/stat, and its resident memory (VmRSS) at the
# end. board-sim's own work is not counted. Also 10 boards idle, for the cost of a board that
# sends nothing.
set -eu
cd "$(dirname "$0")/.."
exec tests/ui/with-desktop.sh sh -c '
  settle=$1 measure=$2 rounds=$3
  tick=$(getconf CLK_TCK)
  run() {  # boards rate
    n=$1 rate=$2
    dir=$(mktemp -d)
    sims=
    i=0
    while [ $i -lt "$n" ]; do
      build/board-sim --rate "$rate" --name "Board $i" >"$dir/sim$i.out" 2>&1 & sims="$sims $!"
      i=$((i+1))
    done
    boards=
    i=0
    while [ $i -lt "$n" ]; do
      until grep -q "listening on" "$dir/sim$i.out" 2>/dev/null; do sleep 0.1; done
      addr=$(sed -n "s/^listening on //p" "$dir/sim$i.out" | head -1)
      if [ $i -eq 0 ]; then first=$addr; else boards="$boards${boards:+, }{\"board\": \"$addr\", \"token\": \"demo-token\"}"; fi
      i=$((i+1))
    done
    if [ -n "$boards" ]; then
      printf "{\"board\": \"%s\", \"token\": \"demo-token\", \"boards\": [%s]}\n" "$first" "$boards" >"$dir/config.json"
    else
      printf "{\"board\": \"%s\", \"token\": \"demo-token\"}\n" "$first" >"$dir/config.json"
    fi
    build/sorvanta-monitor -config "$dir" 2>/dev/null & mon=$!
    # Connected to every board: each has said so to its board (one established connection each).
    until [ "$(ss -Htnp state established 2>/dev/null | grep -c "pid=$mon,")" -ge "$n" ]; do sleep 0.2; done
    sleep "$settle"
    cpu0=$(awk "{ print \$14 + \$15 }" /proc/$mon/stat)
    sleep "$measure"
    cpu1=$(awk "{ print \$14 + \$15 }" /proc/$mon/stat)
    rss=$(awk "/^VmRSS:/ { print \$2 }" /proc/$mon/status)
    awk -v n="$n" -v rate="$rate" -v c="$((cpu1 - cpu0))" -v t="$tick" -v s="$measure" -v rss="$rss" \
      "BEGIN { printf \"%2d board(s) at %3d/s each: CPU %.2f%%, resident %.1f MB\n\", n, rate, 100 * c / t / s, rss / 1024 }"
    kill $mon; wait $mon || true
    kill $sims; wait $sims 2>/dev/null || true
    rm -rf "$dir"
  }
  r=0
  while [ $r -lt "$rounds" ]; do
    run 1 200
    run 10 20
    r=$((r+1))
  done
  run 1 0
  run 10 0
' sh "${SETTLE:-10}" "${MEASURE:-30}" "${ROUNDS:-2}"
