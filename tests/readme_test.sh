#!/bin/sh
# The README's examples hold: its console text is the program's, byte for
# byte but for the CR before each line feed, and the records it shows are
# records of the table the program writes.
# Usage: readme_test.sh README PROGRAM [EMULATOR...]: a cross-compiled
# program runs under the emulator given.
set -eu
readme=$1
program=$2
shift 2
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
(cd "$run" && "$@" "$program" >console.txt)

# The code block that follows the first line holding `marker`.
block() {
  awk -v marker="$1" '
    inside && /^```/ { exit }
    inside { print }
    found && /^```/ { inside = 1 }
    index($0, marker) { found = 1 }' "$readme"
}

block "the console text:" >"$run/shown"
[ -s "$run/shown" ] || { echo "no console text in $readme"; exit 1; }
tr -d '\r' <"$run/console.txt" >"$run/printed"
cmp "$run/shown" "$run/printed" || { echo "the console text differs:"; diff "$run/shown" "$run/printed"; exit 1; }

block "records of Bessel.out:" >"$run/records"
[ "$(wc -l <"$run/records")" -gt 0 ] || { echo "no records in $readme"; exit 1; }
tr -d '\r' <"$run/Bessel.out" >"$run/table"
while IFS= read -r record; do
  grep -qxF -- "$record" "$run/table" || { echo "not a record of Bessel.out: '$record'"; exit 1; }
done <"$run/records"
