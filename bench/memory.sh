#!/bin/sh
# The real program's resident memory on a private desktop (Xvfb, a D-Bus session, a tray and a
# notification service), against a real board-sim process: idle, then at each RATE given (alerts/s,
# default "200"). Each figure is taken after SECONDS (default 30) at that rate, from the program's
# /proc/PID/status (VmRSS) and its smaps_rollup (anonymous and file-backed parts).
set -eu
cd "$(dirname "$0")/.."
exec tests/ui/with-desktop.sh sh -c '
  secs=$1; shift
  for rate in 0 "$@"; do
    dir=$(mktemp -d)
    build/board-sim --rate "$rate" >"$dir/sim.out" 2>&1 & sim=$!
    until grep -q "listening on" "$dir/sim.out" 2>/dev/null; do sleep 0.1; done
    addr=$(sed -n "s/^listening on //p" "$dir/sim.out" | head -1)
    printf "{\"board\": \"%s\", \"token\": \"demo-token\"}\n" "$addr" >"$dir/config.json"
    build/sorvanta-monitor -config "$dir" 2>/dev/null & mon=$!
    sleep "$secs"
    awk -v rate="$rate" "/^(Rss|Anonymous|Shared_Clean|Private_Clean):/ { printf \"%s %.1f MiB  \", \$1, \$2 / 1024 } END { print \"at \" rate \"/s\" }" /proc/$mon/smaps_rollup
    kill $mon; wait $mon || true
    kill $sim; wait $sim || true
    rm -rf "$dir"
  done
' sh "${SECONDS_AT_RATE:-30}" "${@:-200}"
