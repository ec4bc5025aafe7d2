#!/bin/sh
# From the board's write to the first audible sample of each alert's sound, with the real program
# on a private desktop (Xvfb, a D-Bus session, a tray and a notification service) and a private
# PulseAudio whose only sink is a null sink, read back through its monitor source; board-sim runs as
# a process of its own. ALERTS (60) alerts per run, ROUNDS (1) rounds; several programs given are
# run in turn in each round (a build before a change beside the one after it), each pinned to
# CPUS when set (taskset's list, e.g. 1). Prints p50/p95 of each and the floor: a long-lived
# stream of the benchmark's own, measured the same way, in the same run.
#   bench/sound_latency.sh [MONITOR...]     (default build/sorvanta-monitor)
set -eu
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build/sorvanta-monitor
abs=
for m in "$@"; do abs="$abs $(realpath "$m")"; done
exec tests/ui/with-desktop.sh tests/audio/with-pulse.sh \
  build/bench/bench_sound_latency "$(realpath build/board-sim)" "${ALERTS:-60}" "${ROUNDS:-1}" $abs
