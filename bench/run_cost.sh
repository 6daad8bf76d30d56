#!/usr/bin/env bash
# The cost of one whole run of the program, start-up included, for the two
# Release builds that differ: the static program (the default) and the
# dynamically linked one (what the Debian package, sanitizer builds and
# platforms without a static C library get). For each: the number of
# instructions it executes (valgrind's callgrind, which counts the same on a
# busy machine as on an idle one) and its peak resident memory
# (/usr/bin/time, the median of several runs). docs/performance.md gives the
# figures this prints, and what they depend on.
#
# The instructions are given three ways: the whole run; the C library's
# share, its pow and sqrt, counted with everything they call; and the
# program's own, the difference. The limits apply to the program's own: the
# C library picks one of several versions of pow by the processor's
# features, so the whole run costs more on an older processor with no change
# to the program. Each program is measured twice: with the pow this
# processor gets, and with the one a processor without FMA and AVX2 gets
# (glibc's tunable `without_fma` below).
#
# The memory is gated on what the program controls. The static program's
# peak is its own. Most of the dynamic program's is the loader's and the
# shared libraries', which moves from run to run with where the libraries
# land: it is gated on its peak over that of a baseline, a program with
# nothing of Quillmere's own that loads the same libraries, linked the same
# way and measured in the same run (bench/baseline.cpp). Where the system
# allows it, the runs are made without address-space randomisation
# (setarch -R), which steadies both figures.
#
# Usage: bench/run_cost.sh [BUILD_DIR]      (default: build-cost)
# Exits 1 when a run is over a limit: 0.55 million instructions of its own
# for the static program, 0.70 million for the dynamic one; 2 MiB of peak
# memory for the static program, 512 KiB over its baseline for the dynamic
# one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-cost}")
max_static_resident_kib=2048
max_dynamic_resident_over_baseline_kib=512
resident_runs=9

for tool in valgrind callgrind_annotate /usr/bin/time; do
  if ! command -v "$tool" >/dev/null; then
    echo "run_cost.sh: $tool is needed (Debian packages valgrind and time)" >&2
    exit 2
  fi
done

# Runs without address-space randomisation, where the system lets a process
# turn it off; as they are otherwise.
fixed_layout=()
if setarch -R true 2>/dev/null; then
  fixed_layout=(setarch -R)
fi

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

# peak_resident_kib PROGRAM... DIRECTORY: for each program, the median of
# its peak resident memory over several runs, each in a fresh directory
# under DIRECTORY; the programs take turns, so that each sees the machine as
# the others do. A program that needs more memory moves every run, so the
# median sees it.
peak_resident_kib() {
  local directory=${*: -1} programs=("${@:1:$#-1}") i p
  for ((i = 0; i < resident_runs; i++)); do
    for p in "${!programs[@]}"; do
      mkdir -p "$directory/$i-$p"
      (cd "$directory/$i-$p" && "${fixed_layout[@]}" /usr/bin/time -f %M -a -o "$directory/kib-$p" \
        "${programs[$p]}" >/dev/null) || return 1
    done
  done
  for p in "${!programs[@]}"; do
    sort -n "$directory/kib-$p" | sed -n "$((resident_runs / 2 + 1))p"
  done
}

# The glibc tunable that hides FMA and AVX2 from the C library, which then
# takes the pow of processors without them (SSE2).
without_fma=glibc.cpu.hwcaps=-FMA,-AVX2

# measure NAME OWN_LIMIT CMAKE_OPTION...: builds into $build/NAME; then, with
# the pow of this processor and with that of one without FMA, runs the
# program once under callgrind and, with its baseline, several times under
# time, each in a fresh directory, and prints the figures.
measure() {
  local name=$1 max_own=$2
  shift 2
  cmake -S "$root" -B "$build/$name" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" >/dev/null
  cmake --build "$build/$name" --target quillmere quillmere_baseline -j2 >/dev/null
  measure_run "$name" "$max_own" ""
  measure_run "$name" "$max_own" "$without_fma"
}

# measure_run NAME OWN_LIMIT TUNABLES: one line of figures for the program
# built in $build/NAME, run with GLIBC_TUNABLES=TUNABLES.
measure_run() {
  local name=$1 max_own=$2 tunables=$3
  local program=$build/$name/quillmere baseline=$build/$name/bench/quillmere_baseline
  local label=$name work=$run/$name-${tunables:+without-fma}
  [ -z "$tunables" ] || label="$name, no FMA"
  mkdir "$work" "$work/counted" "$work/timed"
  if [ -n "$tunables" ]; then
    export GLIBC_TUNABLES=$tunables
  else
    unset GLIBC_TUNABLES
  fi
  (cd "$work/counted" && valgrind --tool=callgrind \
    --callgrind-out-file="$work/callgrind.out" "$program" >/dev/null 2>"$work/callgrind.log")
  local total library own resident
  total=$(awk '/Collected :/ { print $NF }' "$work/callgrind.log")
  library=$(library_share "$work/callgrind.out")
  if ((library == 0)); then
    echo "run_cost.sh: no pow found in the profile of $label: the program's own count would be wrong" >&2
    exit 2
  fi
  own=$((total - library))
  mapfile -t resident < <(peak_resident_kib "$program" "$baseline" "$work/timed")
  local over_baseline=$((resident[0] - resident[1])) memory_over=0 memory_limit
  if [ "$name" = static ]; then
    memory_limit="limit $max_static_resident_kib KiB"
    ((resident[0] <= max_static_resident_kib)) || memory_over=1
  else
    memory_limit="limit $max_dynamic_resident_over_baseline_kib KiB over the baseline"
    ((over_baseline <= max_dynamic_resident_over_baseline_kib)) || memory_over=1
  fi
  printf '%-16s one run: %s instructions, of which pow and sqrt %s and the program'"'"'s own %s (limit %s); peak resident memory %s KiB, %s KiB over the baseline'"'"'s %s KiB (%s)\n' \
    "$label" "$total" "$library" "$own" "$max_own" "${resident[0]}" "$over_baseline" "${resident[1]}" "$memory_limit"
  if ((own > max_own || memory_over)); then
    echo "run_cost.sh: $label is over its limit" >&2
    over=1
  fi
}

echo "no FMA: GLIBC_TUNABLES=$without_fma"
if ((${#fixed_layout[@]} == 0)); then
  echo "address-space randomisation cannot be turned off here: the memory figures vary more"
fi
measure static 550000 -DQUILLMERE_STATIC=ON
measure dynamic 700000 -DQUILLMERE_STATIC=OFF
exit "$over"
