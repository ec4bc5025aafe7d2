#!/bin/sh
# The link beside the reference clients of ../shared/peerbench, in one run on this machine: their
# server pinned to core 0, each client in turn on core 1, rounds interleaved. Builds the references
# and the project's client (against build/) in build/peerbench, leaving the shared folder as it is.
#   bench/peers.sh [ROUNDS]      (flood of 200,000 alerts, latency of 3,000, idle for 60 s)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}
src=$(cd ../shared/peerbench && pwd)
if [ "$(id -u)" = 0 ]; then
  missing=
  /usr/bin/python3 -c 'import websockets' 2>/dev/null || missing="$missing python3-websockets"
  command -v node >/dev/null || missing="$missing nodejs"
  command -v npm >/dev/null || missing="$missing npm"
  [ -z "$missing" ] || apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
[ -f build/src/libclient.a ] || scripts/setup
work=build/peerbench
mkdir -p "$work"
cp -r "$src"/. "$work"/
"$work"/build.sh "$root" >/dev/null
cd "$work"
rm -f results.jsonl server.log
taskset -c 0 ./server 18080 3600 2>server.log &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 1
N=200000 /usr/bin/python3 harness.py flood "$rounds" results.jsonl >/dev/null
K=3000 /usr/bin/python3 harness.py latency 3 results.jsonl >/dev/null
TOTAL=60 /usr/bin/python3 harness.py idle 1 results.jsonl >/dev/null
/usr/bin/python3 summarize.py results.jsonl
