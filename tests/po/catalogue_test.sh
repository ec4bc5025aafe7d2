#!/bin/sh
# The catalogues are whole and current: po/sorvanta.pot is what xgettext makes of the sources now,
# every language has every message translated (none missing, none fuzzy), and msgfmt --check finds
# no fault (placeholders that differ from the English, a bad plural formula, a bad header).
# Usage: catalogue_test.sh SOURCE_DIR CMAKE XGETTEXT_ARGS
set -eu
root=$1 cmake=$2 args=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "catalogue test: $*" >&2; exit 1; }

LC_ALL=C.UTF-8 "$cmake" -DXGETTEXT=xgettext -DMSGMERGE=msgmerge -DROOT="$root" "-DARGS=$args" -DOUT="$root/po" \
  -DONLY_POT=1 -DPOT="$tmp/sorvanta.pot" -P "$root/po/pot.cmake" 2>"$tmp/xgettext.log" || { cat "$tmp/xgettext.log" >&2; fail "xgettext failed"; }
diff -u "$root/po/sorvanta.pot" "$tmp/sorvanta.pot" >&2 ||
  fail "po/sorvanta.pot is stale: run cmake --build build --target pot, then translate what it marks"
messages=$(msgattrib --no-wrap "$tmp/sorvanta.pot" | grep -c '^msgid ' || true)
messages=$((messages - 1))  # the header

languages=""
for po in "$root"/po/*.po; do
  lang=$(basename "$po" .po)
  languages="$languages $lang"
  msgfmt --check -o /dev/null "$po" || fail "$lang: msgfmt --check found faults"
  # msgcmp counts a message missing, untranslated or fuzzy in the .po as missing.
  msgcmp "$po" "$tmp/sorvanta.pot" || fail "$lang: messages of the catalogue are missing, untranslated or fuzzy"
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$po" | grep -c '^msgid ' || true)
  [ "$fuzzy" = 0 ] || fail "$lang: $fuzzy fuzzy messages"
  stats=$(msgfmt --statistics -o /dev/null "$po" 2>&1)
  [ "$stats" = "$messages translated messages." ] || fail "$lang: $stats (the catalogue has $messages)"
done
case "$languages" in *" de"*) ;; *) fail "no German catalogue" ;; esac
case "$languages" in *" pt_BR"*) ;; *) fail "no Brazilian Portuguese catalogue" ;; esac
echo "catalogue test: ok ($messages messages;$languages)"
