#!/usr/bin/env bash
# Builds the program and its tests for another platform with one of the
# toolchain files in cmake/toolchains, and runs every test under the
# platform's emulator; the end-to-end tests run the program there too and
# compare its tables and console text with the expected ones.
#
# A target that cannot run its test programs (an emulator that fails to
# start them, say) would find fewer tests, and the rest would pass: so the
# target must list exactly the tests of the native build, and run every one
# of them that it does not skip. Each skipped test is named with its reason.
#
# Usage: scripts/cross_test.sh TOOLCHAIN [NATIVE_BUILD]
#   TOOLCHAIN     a name in cmake/toolchains, e.g. s390x-linux-gnu
#   NATIVE_BUILD  a build directory of this machine with the tests (default
#                 build, made by the README's test command): the tests to run
# Builds in build-TOOLCHAIN, with warnings as errors.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$1
native=$(realpath "${2:-$root/build}")
file=$root/cmake/toolchains/$toolchain.cmake
build=$root/build-$toolchain
[ -f "$file" ] || { echo "cross_test.sh: no toolchain file $file" >&2; exit 2; }

# wine: no dialogs and no debug chatter, in a prefix of its own.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX="$build/wine"

run=$(mktemp -d)
# The emulator as the toolchain file sets it.
emulator=$(cmake -P "$root/cmake/print_emulator.cmake" "$file")
finish() {
  rm -rf "$run"
  # The server and its services end before the script does.
  if [ "$emulator" = wine ]; then
    wineserver --kill || true
    wineserver --wait || true
  fi
}
trap finish EXIT
if [ "$emulator" = wine ]; then
  # One wine server for the whole script, with its services. Left to
  # themselves, the test programs that the build and ctest start two at a
  # time each start a server and stop it when they end, and one that meets a
  # server going down fails at once ("recvmsg: Connection reset by peer").
  # The services are started here, by wineboot, so that they hold no test's
  # output open: ctest waits for a test's output to close.
  mkdir -p "$WINEPREFIX"
  wineserver --persistent
  wineboot --init >/dev/null 2>&1 </dev/null
fi

cmake -S "$root" -B "$build" --toolchain "$file" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_WERROR=ON
cmake --build "$build" -j2

"$root/scripts/test_names.sh" "$native" >"$run/native-tests"
"$root/scripts/test_names.sh" "$build" >"$run/target-tests"
native_count=$(wc -l <"$run/native-tests")
if ((native_count == 0)) || ! cmp -s "$run/native-tests" "$run/target-tests"; then
  echo "cross_test.sh: $toolchain lists other tests than the native build ($native_count):" >&2
  diff "$run/native-tests" "$run/target-tests" >&2 || true
  exit 1
fi
# The failed tests of a JUnit file, a line each: "silent NAME" for one that
# printed nothing at all, "NAME" for any other.
failures() {
  awk '
    /<testcase / {
      name = $0
      sub(/.*<testcase name="/, "", name)
      sub(/".*/, "", name)
      failed = $0 ~ /status="fail"/
    }
    failed && /<system-out>/ {
      print (/<system-out><\/system-out>/ ? "silent " : "") name
      failed = 0
    }' "$1"
}
results=("$run/results.xml")
if ! ctest --test-dir "$build" --output-on-failure -j2 --no-tests=error --output-junit "$run/results.xml"; then
  # Now and then a program that wine is asked to start ends at once, with a
  # failure status and no output: wine never ran it. A test program that ran
  # printed at least GoogleTest's filter line, so a failed test that printed
  # nothing never started. Those, and only those, run once more; any other
  # failure stands, and so does a second one.
  failures "$run/results.xml" >"$run/failed"
  if [ "$emulator" != wine ] || [ ! -s "$run/failed" ] || grep -qv '^silent ' "$run/failed"; then
    exit 1
  fi
  echo "cross_test.sh: wine did not start these tests, which run once more:" >&2
  sed 's/^silent /  /' "$run/failed" >&2
  ctest --test-dir "$build" --rerun-failed --output-on-failure -j2 --output-junit "$run/again.xml"
  results+=("$run/again.xml")
fi
ran=$(cat "${results[@]}" | grep -c 'status="run"' || true)
skipped=$(cat "${results[@]}" | grep -c 'status="notrun"' || true)
if ((ran != native_count - skipped)); then
  echo "cross_test.sh: $toolchain ran $ran tests and skipped $skipped, of the native build's $native_count" >&2
  exit 1
fi
echo "$toolchain: every test passed; ran $ran of the native build's $native_count, skipped $skipped:"
# Each skipped test and its reason: the line after GoogleTest's "Skipped", or
# a script's first line of output (it exits 77).
awk '
  function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
    gsub(/&amp;/, "\\&", s)
    return s
  }
  /<testcase / {
    name = $0
    sub(/.*<testcase name="/, "", name)
    sub(/[ "].*/, "", name)
    skipped = $0 ~ /status="notrun"/
    output = 0; first = ""; marked = ""; after_mark = 0
  }
  skipped && /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
  skipped && output {
    ended = sub(/<\/system-out>.*/, "")
    if (after_mark && marked == "") marked = $0
    if ($0 ~ /: Skipped$/) after_mark = 1
    if (first == "" && $0 != "") first = $0
    if (ended) {
      output = 0
      print "  skipped: " name ": " text(marked != "" ? marked : first)
    }
  }' "${results[@]}"
