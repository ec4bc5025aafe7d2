#!/bin/sh
# The link beside the reference clients of ../shared/peerbench, in one run on this machine: their
# server pinned to core 0, each client in turn on core 1, rounds interleaved. Builds the references
# and the project's client (against build/) in build/peerbench, leaving the shared folder as it is.
#   bench/peers.sh [ROUNDS]      (flood of 200,000 alerts, latency of 3,000, idle for 60 s)
# BEFORE=DIR also builds the project's client against DIR's build (another checkout, built) and
# runs it in each round as "project-before", for a before and after in one run. CLIENTS limits
# the clients (as harness.py reads it); ONLY=flood runs the flood alone.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-5}
src=$(cd "${PEERBENCH:-../shared/peerbench}" && pwd)  # PEERBENCH: the references elsewhere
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
clients=${CLIENTS:-python node cpp-nlohmann cpp-simdjson project cpp-nojson}
if [ -n "${BEFORE:-}" ]; then
  before=$(cd "$BEFORE" && pwd)
  # The same link line as build.sh's for the project's client.
  g++ -O2 -std=c++23 -I"$before/src" -o "$work/client_project_before" "$work/client_project.cpp" \
    -Wl,--start-group $(find -H "$before/build/src" -maxdepth 1 -name 'lib*.a' | sort) -Wl,--end-group \
    -lboost_url -lsimdjson -lssl -lcrypto -lpthread
  clients=$(echo "$clients" | sed 's/\bproject\b/project-before project/')
fi
cd "$work"
rm -f results.jsonl server.log
taskset -c 0 ./server 18080 3600 2>server.log &
server=$!
trap 'kill $server 2>/dev/null' EXIT
sleep 1
# harness.py with the client built against the other checkout added to its list.
harness() {
  CLIENTS="$clients" /usr/bin/python3 - "$@" <<'PY'
import harness
run = lambda exe: lambda url, lat: [exe, harness.HOST, str(harness.PORT), url.split(str(harness.PORT), 1)[1]] + ([lat] if lat else [])
harness.CLIENTS["project-before"] = run("./client_project_before")
# Both project clients call themselves "project": each result is named by the client that ran.
start, finish = harness.start_client, harness.finish_client
def named_start(name, url, lat):
    p = start(name, url, lat)
    p.client_name = name
    return p
def named_finish(p, timeout):
    res = finish(p, timeout)
    res["client"] = p.client_name
    return res
harness.start_client, harness.finish_client = named_start, named_finish
harness.main()
PY
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
N=200000 harness flood "$rounds" results.jsonl >/dev/null
if [ "${ONLY:-}" != flood ]; then
  K=3000 harness latency 3 results.jsonl >/dev/null
  TOTAL=60 harness idle 1 results.jsonl >/dev/null
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 summarize.py results.jsonl
# Each round's flood against the floor (Beast reading frames without JSON) in the same round, and
# the CPU each client spent per alert.
/usr/bin/python3 - results.jsonl <<'PY'
import json, statistics, sys
from collections import defaultdict
rows = [json.loads(l) for l in open(sys.argv[1]) if '"flood"' in l]
rounds = defaultdict(dict)
for r in rows:
    rounds[r["round"]][r["client"]] = r
print("\n## Flood against the floor (cpp-nojson) round by round, and CPU per alert")
for c in sorted({r["client"] for r in rows}):
    ratios = [m[c]["rate"] / m["cpp-nojson"]["rate"] for m in rounds.values() if c in m and "cpp-nojson" in m]
    cpu = [m[c]["cpu_window_s"] / m[c]["alerts"] * 1e9 for m in rounds.values() if c in m]
    if ratios:
        print(f"{c:15s} x floor median {statistics.median(ratios):.2f} [{min(ratios):.2f}-{max(ratios):.2f}]"
              f" | CPU per alert median {statistics.median(cpu):.0f} ns [{min(cpu):.0f}-{max(cpu):.0f}]")
PY
