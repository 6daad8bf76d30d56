#!/bin/sh
# The plot script turns a directory of tables into a picture of five panels:
# each family on its own, and for each order both families at their own -3 dB
# frequency, which it finds in the tables and prints: they are the ones the
# README gives, so that reading omega / omega_c as it says lines them up.
# Usage: plot_test.sh SCRIPT TABLE_DIR README. Exits 77 (skipped) without
# gnuplot.
set -eu
command -v gnuplot >/dev/null || { echo "gnuplot is not installed"; exit 77; }
script=$1
tables=$2
readme=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
gnuplot -c "$script" "$tables" "$out/response.png" >"$out/printed" 2>"$out/errors"
[ ! -s "$out/errors" ] || { cat "$out/errors"; exit 1; }
# A PNG signature and a picture of some substance: twelve curves, five panels.
[ "$(head -c 8 "$out/response.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  { echo "not a PNG"; exit 1; }
[ "$(wc -c <"$out/response.png")" -gt 100000 ] || { echo "suspiciously small"; exit 1; }

# The same picture as SVG, whose text shows what was drawn: the five
# panels' titles, and below both families' curves at each order.
gnuplot -c "$script" "$tables" "$out/response.svg" >/dev/null
for text in "Butterworth: −3 dB at ω = 1 for every order" \
  "Bessel, delay-normalised: −3 dB beyond ω = 1" \
  "Order 2, each family at its own −3 dB frequency" \
  "Order 4, each family at its own −3 dB frequency" \
  "Order 6, each family at its own −3 dB frequency" \
  "Butterworth, order 2" "Butterworth, order 4" "Butterworth, order 6" \
  "Bessel, order 2" "Bessel, order 4" "Bessel, order 6"; do
  grep -qF "$text" "$out/response.svg" || { echo "not drawn: $text"; exit 1; }
done

# The -3 dB frequencies it found are the README's.
found=$(sed -n 's/.*Bessel \([0-9.]*\) \([0-9.]*\) \([0-9.]*\)$/\1 | \2 | \3/p' "$out/printed")
[ -n "$found" ] || { echo "no -3 dB frequencies printed:"; cat "$out/printed"; exit 1; }
grep -qF "| $found |" "$readme" ||
  { echo "the Bessel -3 dB frequencies found, $found, are not the README's"; exit 1; }
sed -n 's/.*Butterworth \([0-9.]*\) \([0-9.]*\) \([0-9.]*\),.*/\1 \2 \3/p' "$out/printed" |
  grep -qx '1.0000 1.0000 1.0000' || { echo "Butterworth's -3 dB frequencies are not 1"; exit 1; }

# Missing or short tables are an error, not an empty or partial picture.
if gnuplot -c "$script" "$out/no-such-directory" "$out/empty.png" >/dev/null 2>&1; then
  echo "no error for a directory without tables"; exit 1
fi
mkdir "$out/short"
cp "$tables/Butterworth.out" "$out/short/"
head -n 499 "$tables/Bessel.out" >"$out/short/Bessel.out"
if gnuplot -c "$script" "$out/short" "$out/short.png" >/dev/null 2>&1; then
  echo "no error for a table of 499 records"; exit 1
fi
