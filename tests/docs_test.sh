#!/usr/bin/env bash
# The documents say what the program does, and every command they show runs
# as written. Four checks, one per mode:
#
#   text      The console text the README shows, the output of its
#             `$ quillmere`, is the program's, byte for byte but for the CR
#             before each line feed.
#   figures   Every figure the README and the manual page state that the
#             tables decide is the tables': the record's and the table's
#             sizes, the number of records, and Bessel's -3 dB frequencies,
#             found in the expected tables as the plot script finds them.
#   options   Every option of the build is declared at the top of
#             CMakeLists.txt, and docs/packaging.md lists exactly those: any
#             other QUILLMERE_ name a CMake file reads is one the build sets
#             for itself, named below, or a definition given to the tests.
#   commands  Every command block of the README (```sh: it must succeed) and
#             every session it shows (a block whose first line starts with "$ ":
#             each command's output must be the lines below it), then every
#             session of the manual page (.EX blocks, "$ " likewise) and of
#             docs/*.md, is run as written, in order, as a new user of this
#             machine with a home of their own would: each README block from
#             the top of a source tree where the first command has run, the
#             others from a new directory, and each with the environment the
#             README's blocks before it have left (so that the program is
#             found only once the README has installed it and put it on
#             PATH). The README's first block, its two commands, is not run
#             here: .ci/run runs them, as written, in a fresh clone.
#
# Usage: docs_test.sh text SOURCE_DIR PROGRAM [EMULATOR...]
#        docs_test.sh figures SOURCE_DIR TABLE_DIR
#        docs_test.sh options SOURCE_DIR
#        docs_test.sh commands SOURCE_DIR BUILD_DIR [EMULATOR...]
# A cross-compiled program runs under the emulator given for the text; the
# commands are a session on this machine, and are run by its own build.
# Exits 77 (skipped) where it cannot run here: a tool the commands use is
# missing, the build is a cross build, or quillmere is already on PATH.
set -euo pipefail
mode=$1
source_dir=$(cd "$2" && pwd)
readme=$source_dir/README.md
manual=$source_dir/man/quillmere.1
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's session that runs the program, `$ quillmere`: what it shows
# that command print.
shown_console_text() {
  awk '
    /^```/ { inside = !inside; printing = 0; next }
    inside && /^\$ / { printing = ($0 == "$ quillmere"); next }
    inside && printing { print }' "$readme"
}

check_text() {
  local program=$1
  shift
  (cd "$work" && "$@" "$program" >console.txt)
  shown_console_text >"$work/shown"
  [ -s "$work/shown" ] || { echo "no session of \`quillmere\` in $readme"; exit 1; }
  tr -d '\r' <"$work/console.txt" >"$work/printed"
  cmp "$work/shown" "$work/printed" ||
    { echo "the console text differs:"; diff "$work/shown" "$work/printed"; exit 1; }
}

# A document as one line of text, the manual page with the escapes man(7)
# needs undone, so that a statement broken over lines is found whole.
as_text() {
  sed 's/\\-/-/g; s/\\(dq/"/g; s/\\ / /g; s/^\.[A-Z]* *//' "$1" | tr '\n' ' '
}

# states DOCUMENT WHAT PATTERN VALUE: every figure the extended regular
# expression PATTERN finds in DOCUMENT (every number in it) is VALUE, and
# there is one.
states() {
  local found
  found=$(as_text "$1" | grep -o -E "$3" | grep -o -E '[0-9][0-9,]*' || true)
  if [ -z "$found" ]; then
    echo "${1#"$source_dir"/}: does not state $2"
    return 1
  fi
  local figure
  for figure in $found; do
    if [ "${figure//,/}" != "$4" ]; then
      echo "${1#"$source_dir"/}: states $2 as $figure, but the tables make it $4"
      return 1
    fi
  done
}

check_figures() {
  local tables=$1 record_bytes table_bytes records cutoffs failed=0 document
  table_bytes=$(wc -c <"$tables/Bessel.out")
  records=$(wc -l <"$tables/Bessel.out")
  record_bytes=$((table_bytes / records))
  [ "$(wc -c <"$tables/Butterworth.out")" -eq "$table_bytes" ] ||
    { echo "the expected tables differ in size"; exit 1; }
  # Where each Bessel column falls through 1/sqrt(2): between the last point
  # above it and the first below, interpolated linearly, to four decimals.
  cutoffs=$(awk -v half_power="$(awk 'BEGIN { printf "%.17g", 1 / sqrt(2) }')" '
    { for (c = 2; c <= 4; c++) if (!(c in at)) {
        if ($c + 0 < half_power + 0) at[c] = x + (m[c] - half_power) / (m[c] - $c) * ($1 - x)
        m[c] = $c
      }
      x = $1 }
    END { printf "%.4f %.4f %.4f", at[2], at[3], at[4] }' "$tables/Bessel.out")
  for document in "$readme" "$manual"; do
    states "$document" "the bytes of a record" '[0-9,]+ bytes a record' "$record_bytes" || failed=1
    states "$document" "the bytes of a table" '[0-9,]+ (bytes )?a table' "$table_bytes" || failed=1
    states "$document" "the records of a table" 'holds [0-9,]+ records' "$records" || failed=1
    # Numbers of exactly four decimals are the -3 dB frequencies, and no
    # other: all three of them, in order.
    local stated
    stated=$(as_text "$document" | grep -o -E '(^|[^0-9.])[0-9]\.[0-9]{4}([^0-9e]|$)' |
      grep -o -E '[0-9]\.[0-9]{4}' | tr '\n' ' ' | sed 's/ $//')
    if [ "$stated" != "$cutoffs" ]; then
      echo "${document#"$source_dir"/}: states the -3 dB frequencies as '$stated'; the table's are '$cutoffs'"
      failed=1
    fi
  done
  ((failed == 0)) && echo "figures as the tables make them: $record_bytes bytes a record," \
    "$table_bytes a table, $records records, Bessel's -3 dB at $cutoffs"
  return "$failed"
}

check_options() {
  cd "$source_dir"
  # The options: option(), cmake_dependent_option() and cache variables of
  # CTest's and this project's, before the first target.
  local declared documented read
  declared=$(sed -n '1,/^add_library(/p' CMakeLists.txt |
    sed -n -E 's/^(option|cmake_dependent_option)\(([A-Z_]+).*/\2/p; s/^set\((QUILLMERE_[A-Z_]+) .*CACHE.*/\1/p' |
    sort)
  # shellcheck disable=SC2016 # the backquotes are the table's, not a command
  documented=$(sed -n -E 's/^\| `([A-Z_]+)` \|.*/\1/p' docs/packaging.md | sort)
  if [ "$declared" != "$documented" ]; then
    echo "the options declared in CMakeLists.txt and those docs/packaging.md lists differ:"
    diff <(echo "$declared") <(echo "$documented") || true
    exit 1
  fi
  # Names the build sets for itself, which no user gives.
  local computed='QUILLMERE_CAN_LINK_STATICALLY QUILLMERE_LINKED_STATICALLY QUILLMERE_DPKG_BUILDFLAGS QUILLMERE_GZIP'
  read=$(grep -h -o -E 'QUILLMERE_[A-Z_]+=?' CMakeLists.txt tests/CMakeLists.txt bench/CMakeLists.txt \
    cmake/*.cmake | grep -v '=$' | sort -u)
  local name failed=0
  for name in $read; do
    if ! grep -qx "$name" <<<"$declared" && [[ " $computed " != *" $name "* ]]; then
      echo "$name is read by the build, but is no declared option and not one the build sets"
      failed=1
    fi
  done
  ((failed == 0)) && echo "options declared and listed: $(echo "$declared" | tr '\n' ' ')"
  return "$failed"
}

# Splits the documents into their blocks, one file each under $work/blocks,
# in the order they run: NNN.sh (a README command block), NNN.session.readme,
# NNN.session.man and NNN.session.docs (a session, and whose). The README's
# first block, its two commands, is left out, and so are data blocks
# (sums, say) and the other documents' command blocks.
split_blocks() {
  mkdir "$work/blocks"
  awk -v out="$work/blocks" '
    function emit(kind) {
      file = sprintf("%s/%03d.%s", out, ++count, kind)
      printf "%s", text > file
      close(file)
    }
    inside && /^```/ {
      inside = 0
      if (++blocks == 1) next
      if (info == "sh") emit("sh")
      else if (first ~ /^\$ /) emit("session.readme")
      next
    }
    inside { text = text $0 "\n"; if (first == "") first = $0; next }
    /^```/ { inside = 1; info = substr($0, 4); text = ""; first = ""; next }' "$readme"
  sessions man '^[.]EX' '^[.]EE' 500 "$manual"
  sessions docs '^ *```' '^ *```' 700 "$source_dir"/docs/*.md
}

# sessions KIND START END NUMBER FILE...: the sessions of the files, each a
# block from a line that matches START to one that matches END whose first
# line starts with "$ ", as NUMBER+1.session.KIND and on. The manual page's
# lines have the escapes man(7) needs undone; a Markdown block, its list
# item's indent.
sessions() {
  awk -v out="$work/blocks" -v kind="$1" -v start="$2" -v end="$3" -v count="$4" '
    inside && $0 ~ end {
      inside = 0
      if (first ~ /^\$ /) {
        file = sprintf("%s/%03d.session.%s", out, ++count, kind)
        printf "%s", text > file
        close(file)
      }
      next
    }
    inside {
      line = $0
      if (kind == "man") {
        gsub(/\\-/, "-", line); gsub(/\\\(dq/, "\"", line); gsub(/\\e/, "\\", line)
      } else {
        sub(/^ */, "", line)
      }
      text = text line "\n"
      if (first == "") first = line
      next
    }
    $0 ~ start { inside = 1; text = ""; first = "" }' "${@:5}"
}

# A directory laid out as the top of the source tree after the README's first
# command: the documents and scripts, the build directory, and the tables that
# ./build/quillmere wrote there.
source_top() {
  local top
  top=$(mktemp -d "$work/source.XXXXXX")
  for entry in README.md man scripts docs; do
    ln -s "$source_dir/$entry" "$top/$entry"
  done
  ln -s "$build" "$top/build"
  (cd "$top" && ./build/quillmere >/dev/null)
  echo "$top"
}

# in_user_shell DIRECTORY SCRIPT [OUTPUT]: runs SCRIPT with bash -e in DIRECTORY,
# with the environment the blocks before it left, and keeps what it leaves.
# Its standard output and error go to OUTPUT, as they come.
in_user_shell() {
  local status=0
  # shellcheck disable=SC2016 # expanded by the user's shell, not this one
  (cd "$1" && env -i bash -e -o pipefail -c '
    source "$0"
    source "$1"
    export -p | grep -v -E "^declare -x (PWD|OLDPWD|SHLVL|_)=" >"$0.next"' \
    "$work/environment" "$2" >"${3:-/dev/null}" 2>&1) || status=$?
  [ ! -f "$work/environment.next" ] || mv "$work/environment.next" "$work/environment"
  return "$status"
}

# run_session FILE DIRECTORY: runs the "$ " lines of a session in one shell in
# DIRECTORY and compares what they print, standard output and error as they
# come, with the other lines. A terminal shows no CR: it is not compared.
run_session() {
  sed -n 's/^\$ //p' "$1" >"$1.commands"
  grep -v '^\$ ' "$1" >"$1.expected" || true
  # The commands' own statuses are what the session shows, not a failure.
  { echo 'set +e +o pipefail'; cat "$1.commands"; } >"$1.script"
  in_user_shell "$2" "$1.script" "$1.printed" || true
  tr -d '\r' <"$1.printed" >"$1.seen"
  if ! cmp -s "$1.expected" "$1.seen"; then
    echo "this session does not print what the document shows:"
    sed 's/^/    /' "$1"
    echo "  it printed:"
    sed 's/^/    /' "$1.seen"
    return 1
  fi
}

check_commands() {
  build=$(cd "$1" && pwd)
  shift
  if (($# > 0)); then
    echo "the documents' commands are a session on this machine: the native build runs them"
    exit 77
  fi
  local missing=() tool
  for tool in gnuplot prlimit man sha256sum; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  if ((${#missing[@]} > 0)); then
    echo "not installed, and used by the documents' commands: ${missing[*]}"
    echo "(Debian packages gnuplot-nox, util-linux, man-db, coreutils)"
    exit 77
  fi

  # A user of this machine with a home of their own and the system's PATH,
  # on which nothing of Quillmere is found until the README installs it.
  mkdir "$work/home" "$work/tmp"
  env -i HOME="$work/home" TMPDIR="$work/tmp" PATH="$PATH" LC_ALL=C MANPAGER=cat PAGER=cat \
    bash -c 'export -p' >"$work/environment"
  if in_user_shell "$work" <(echo 'command -v quillmere') /dev/null; then
    echo "quillmere is on this machine's PATH: the README's installing cannot be tried"
    exit 77
  fi

  split_blocks
  local failed=0 ran=0 sessions=0 manual_sessions=0 docs_sessions=0 block
  for block in "$work"/blocks/*; do
    case $block in
    *.sh)
      if ! in_user_shell "$(source_top)" "$block" "$block.printed"; then
        echo "this command block fails:"
        sed 's/^/    /' "$block"
        sed 's/^/    /' "$block.printed"
        failed=1
      fi
      ran=$((ran + 1)) ;;
    *.session.readme)
      run_session "$block" "$(source_top)" || failed=1
      sessions=$((sessions + 1)) ;;
    *.session.man)
      run_session "$block" "$(mktemp -d "$work/new.XXXXXX")" || failed=1
      manual_sessions=$((manual_sessions + 1)) ;;
    *.session.docs)
      run_session "$block" "$(mktemp -d "$work/new.XXXXXX")" || failed=1
      docs_sessions=$((docs_sessions + 1)) ;;
    esac
  done
  # What the README promises once it has installed the program.
  if ! in_user_shell "$work" <(echo 'man -w quillmere') /dev/null; then
    echo "after the README's commands, man quillmere does not find the manual page"
    failed=1
  fi
  echo "README: $ran command blocks and $sessions sessions run; manual page: $manual_sessions" \
    "sessions; docs/: $docs_sessions sessions"
  # Blocks that the split no longer finds would pass unseen.
  if ((ran == 0 || sessions == 0 || manual_sessions == 0 || docs_sessions == 0)); then
    echo "a document has no command block or no session left: the split has gone wrong"
    failed=1
  fi
  return "$failed"
}

case $mode in
text) check_text "$@" ;;
figures) check_figures "$@" ;;
options) check_options ;;
commands) check_commands "$@" ;;
*) echo "docs_test.sh: no mode $mode" >&2; exit 2 ;;
esac
