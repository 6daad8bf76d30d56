#!/usr/bin/env bash
# The cost of one whole run of the program, start-up included, for the two
# Release builds that differ: the static program (the default) and the
# dynamically linked one (what the Debian package, sanitizer builds and
# platforms without a static C library get). For each: the number of instructions it
# executes (valgrind's callgrind, which counts the same on a busy machine as
# on an idle one) and its peak resident memory (/usr/bin/time, the median of
# several runs).
#
# The instructions are given three ways: the whole run; the C library's
# share, its pow and sqrt, counted with everything they call; and the
# program's own, the difference. The limits apply to the program's own: the
# C library picks one of several versions of pow by the processor's features
# (glibc's FMA version takes about 125 instructions a call, its SSE2 version
# about 172), so the whole run costs more on an older processor with no
# change to the program. Try it with
#   GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2_Usable bench/run_cost.sh
#
# Usage: bench/run_cost.sh [BUILD_DIR]      (default: build-cost)
# Exits 1 when a run is over a limit: 0.55 million instructions of its own
# for the static program, 0.70 million for the dynamic one; 2 MiB for either.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-cost}")
max_resident_kib=2048
resident_runs=9

for tool in valgrind callgrind_annotate /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_cost.sh: $tool is needed (Debian packages valgrind and time)" >&2
    exit 2
  fi
done

run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
over=0

# The instructions of the C library's pow and sqrt, callees included, from a
# callgrind profile. Their names as callgrind_annotate shows them:
# "???:pow [program]" in a static program, "...:pow@@GLIBC_2.29 [libm.so.6]"
# in a dynamic one.
library_share() {
  callgrind_annotate --inclusive=yes "$1" | awk '
    match($0, /:[^ :]+ \[/) {
      name = substr($0, RSTART + 1, RLENGTH - 3)
      sub(/@.*/, "", name)
      if (name == "pow" || name == "sqrt") { gsub(/,/, "", $1); total += $1 }
    }
    END { print total + 0 }'
}

# peak_resident_kib PROGRAM FOLDER: the median of the program's peak resident
# memory over several runs, each in a fresh folder under FOLDER. One run's
# figure is noisy for the dynamic program: the kernel maps in the pages of a
# shared library around each one touched, and how many depends on where the
# library lands, which changes from run to run (60 runs here: 1,508 to
# 1,852 KiB). A program that needs more memory moves every run, so the
# median sees it.
peak_resident_kib() {
  local program=$1 folder=$2 i
  for ((i = 0; i < resident_runs; i++)); do
    mkdir -p "$folder/$i"
    (cd "$folder/$i" && /usr/bin/time -f %M -a -o "$folder/kib" "$program" >/dev/null) || return 1
  done
  sort -n "$folder/kib" | sed -n "$((resident_runs / 2 + 1))p"
}

# measure NAME OWN_LIMIT CMAKE_OPTION...: builds into $build/NAME, runs it
# once under callgrind and several times under time, each in a fresh folder,
# and prints the figures.
measure() {
  local name=$1 max_own=$2
  shift 2
  cmake -S "$root" -B "$build/$name" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BUILD_TESTS=OFF "$@" \
    >/dev/null
  cmake --build "$build/$name" --target quillmere -j2 >/dev/null
  local program=$build/$name/quillmere
  mkdir "$run/$name" "$run/$name/counted" "$run/$name/timed"
  (cd "$run/$name/counted" && valgrind --tool=callgrind \
    --callgrind-out-file="$run/$name/callgrind.out" "$program" >/dev/null 2>"$run/$name/callgrind.log")
  local total library own resident_kib
  total=$(awk '/Collected :/ { print $NF }' "$run/$name/callgrind.log")
  library=$(library_share "$run/$name/callgrind.out")
  if ((library == 0)); then
    echo "run_cost.sh: no pow found in the profile of $name: the program's own count would be wrong" >&2
    exit 2
  fi
  own=$((total - library))
  resident_kib=$(peak_resident_kib "$program" "$run/$name/timed")
  printf '%-8s one run: %s instructions, of which pow and sqrt %s and the program'"'"'s own %s (limit %s); peak resident memory %s KiB (limit %s)\n' \
    "$name" "$total" "$library" "$own" "$max_own" "$resident_kib" "$max_resident_kib"
  if ((own > max_own || resident_kib > max_resident_kib)); then
    echo "run_cost.sh: $name is over its limit" >&2
    over=1
  fi
}

if [ -n "${GLIBC_TUNABLES:-}" ]; then
  echo "GLIBC_TUNABLES=$GLIBC_TUNABLES"
fi
measure static 550000 -DQUILLMERE_STATIC=ON
measure dynamic 700000 -DQUILLMERE_STATIC=OFF
exit "$over"
