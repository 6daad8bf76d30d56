#!/bin/sh
# The SHA-256 sums that the README and the manual page give for the tables,
# in the form `sha256sum -c` reads, are the sums of the expected tables.
# Usage: checksums_test.sh DATA_DIR DOCUMENT... Exits 77 (skipped) without
# sha256sum.
set -eu
command -v sha256sum >/dev/null || { echo "sha256sum is not installed (Debian: coreutils)"; exit 77; }
data=$1
shift
for document in "$@"; do
  sums=$(grep -E '^[0-9a-f]{64}  (Butterworth|Bessel)\.out$' "$document" || true)
  for name in Butterworth.out Bessel.out; do
    [ "$(printf '%s\n' "$sums" | grep -c " $name\$")" -eq 1 ] ||
      { echo "$document: not one sum for $name"; exit 1; }
  done
  (cd "$data" && printf '%s\n' "$sums" | sha256sum --check --strict -) ||
    { echo "$document: the sums are not those of the tables in $data"; exit 1; }
done
