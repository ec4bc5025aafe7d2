#!/bin/sh
# Installs the build into a temporary prefix and checks what a desktop needs of it: the program,
# a valid desktop entry and AppStream metadata, the icon at every hicolor size, the message
# catalogues, and a manual page whose options are the program's own.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install test: $*" >&2; exit 1; }
[ -x "$prefix/bin/sorvanta-monitor" ] || fail "no program in bin/"
[ "$("$prefix/bin/sorvanta-monitor" -version)" = "Sorvanta Monitor 0.1.0" ] || fail "the installed program does not run"
desktop-file-validate "$prefix/share/applications/org.sorvanta.monitor.desktop" || fail "the desktop entry is not valid"
grep -q '^Exec=sorvanta-monitor$' "$prefix/share/applications/org.sorvanta.monitor.desktop" || fail "Exec"
metainfo="$prefix/share/metainfo/org.sorvanta.monitor.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the AppStream metadata is not valid: $(appstreamcli validate --no-net "$metainfo")"
grep -q '<launchable type="desktop-id">org.sorvanta.monitor.desktop</launchable>' "$metainfo" || fail "launchable"
for size in 16 22 24 32 48 64 128 256 512; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/sorvanta-monitor.png"
  [ -f "$png" ] || fail "no icon at $size"
  # The PNG signature, then the IHDR chunk's width and height.
  got=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
  [ "${got#89504e470d0a1a0a}" != "$got" ] || fail "$png is not a PNG"
  w=$((0x$(echo "$got" | cut -c33-40)))
  h=$((0x$(echo "$got" | cut -c41-48)))
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x$h"
done
copyright="$prefix/share/doc/sorvanta-monitor/copyright"
[ -f "$copyright" ] || fail "no copyright file"
# It grants what LICENSE at the root grants, for the same holder: the words of the licence, however
# each file breaks its lines.
root=$(cd "$(dirname "$0")/../.." && pwd)
licence() { sed -n '/^ *Permission is hereby/,$p' "$1" | sed 's/^ \.$//' | tr -s ' \n' '  ' | sed 's/^ *//;s/ *$//'; }
[ -n "$(licence "$root/LICENSE")" ] && [ "$(licence "$copyright")" = "$(licence "$root/LICENSE")" ] ||
  fail "the copyright file and LICENSE grant different licences"
holder=$(sed -n 's/^Copyright: //p' "$copyright")
grep -qx "Copyright (c) $holder" "$root/LICENSE" || fail "LICENSE does not name $holder"
# The catalogues, found by the installed program under its own prefix.
for lang in de pt_BR; do
  [ -f "$prefix/share/locale/$lang/LC_MESSAGES/sorvanta.mo" ] || fail "no $lang catalogue"
done
said=$(LANGUAGE=de LC_ALL=C.UTF-8 "$prefix/bin/sorvanta-monitor" -config "$prefix/settings" -check || true)
[ "${said#Noch nicht eingerichtet}" != "$said" ] || fail "the installed program does not speak German: $said"
man="$prefix/share/man/man1/sorvanta-monitor.1.gz"
[ -f "$man" ] || fail "no manual page"
documented=$(zcat "$man" | sed -n 's/^\.B \\-\([a-z]*\).*/\1/p' | sort | tr '\n' ' ')
offered=$("$prefix/bin/sorvanta-monitor" -h | sed -n 's/^  -\([a-z]*\).*/\1/p' | sort | tr '\n' ' ')
[ "$documented" = "$offered" ] || fail "the manual page lists [$documented], the program offers [$offered]"
echo "install test: ok ($offered)"
