#!/bin/sh
# Runs a command where every name lookup goes to a DNS server that never answers: a mount namespace
# of its own whose /etc/resolv.conf names a silent server on 127.0.0.1. Needs root (as scripts/setup
# does); without it, or without unshare, it fails and says why.
set -u
[ "$(id -u)" -eq 0 ] || { echo "with-silent-dns: needs root, for its own mount namespace" >&2; exit 1; }
command -v unshare >/dev/null || { echo "with-silent-dns: unshare is not installed" >&2; exit 1; }
exec unshare -m sh -c '
  work=$(mktemp -d)
  echo "nameserver 127.0.0.1" >"$work/resolv.conf"
  mount --bind "$work/resolv.conf" /etc/resolv.conf || { echo "with-silent-dns: cannot bind resolv.conf" >&2; exit 1; }
  # Takes the queries and never answers, on UDP and TCP.
  python3 -c "
import socket, sys, time
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind((\"127.0.0.1\", 53))
t = socket.socket(); t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); t.bind((\"127.0.0.1\", 53)); t.listen(8)
print(\"ready\", flush=True)
while True: time.sleep(3600)
" >"$work/dns.out" 2>&1 & DNS=$!
  i=0; until grep -q ready "$work/dns.out" 2>/dev/null; do
    i=$((i+1)); [ $i -gt 100 ] && { echo "with-silent-dns: the silent server did not start: $(cat "$work/dns.out")" >&2; exit 1; }
    sleep 0.1
  done
  "$@"; rc=$?
  kill $DNS; rm -rf "$work"
  exit $rc' sh "$@"
