#!/usr/bin/env bash
# The documents say what the program does, and every command they show runs
# as written. Two checks, one per mode:
#
#   text      The README's console text is the program's, byte for byte but
#             for the CR before each line feed, and the records it shows are
#             records of the table the program writes.
#   commands  Every command block of the README (```sh: it must succeed) and
#             every session it shows (a block whose lines start with "$ ":
#             each command's output must be the lines below it), and every
#             session in the manual page (.EX blocks, "$ " likewise), is run
#             as written, in a folder laid out as the text says: the README's
#             from the top of a source tree where the first command has run,
#             with the program as ./build/quillmere and its tables there, the
#             manual page's from a new folder; the program installed for the
#             user under ~/.local, as the README's Installing section does,
#             and on PATH as `quillmere`. A README block that cannot run in a
#             test follows a comment that says why:
#               <!-- not run by tests/docs_test.sh: REASON -->
#             and is listed, with its reason, in the test's output.
#
# Usage: docs_test.sh text SOURCE_DIR PROGRAM [EMULATOR...]
#        docs_test.sh commands SOURCE_DIR BUILD_DIR [EMULATOR...]
# A cross-compiled program runs under the emulator given for the text; the
# commands are a session on this machine, and are run by its own build.
# Exits 77 (skipped) without a tool the commands use.
set -euo pipefail
mode=$1
source_dir=$(cd "$2" && pwd)
readme=$source_dir/README.md
manual=$source_dir/man/quillmere.1
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The code block that follows the first line holding `marker`.
block_after() {
  awk -v marker="$1" '
    inside && /^```/ { exit }
    inside { print }
    found && /^```/ { inside = 1 }
    index($0, marker) { found = 1 }' "$readme"
}

check_text() {
  local program=$1
  shift
  (cd "$work" && "$@" "$program" >console.txt)
  block_after "the console text:" >"$work/shown"
  [ -s "$work/shown" ] || { echo "no console text in $readme"; exit 1; }
  tr -d '\r' <"$work/console.txt" >"$work/printed"
  cmp "$work/shown" "$work/printed" ||
    { echo "the console text differs:"; diff "$work/shown" "$work/printed"; exit 1; }

  block_after "records of Bessel.out:" >"$work/records"
  [ -s "$work/records" ] || { echo "no records in $readme"; exit 1; }
  tr -d '\r' <"$work/Bessel.out" >"$work/table"
  while IFS= read -r record; do
    grep -qxF -- "$record" "$work/table" || { echo "not a record of Bessel.out: '$record'"; exit 1; }
  done <"$work/records"
}

# Splits the documents into their blocks, one file each under $work/blocks:
# NNN.sh (a README command block), NNN.session (a session; .readme or .man
# says whose), and NNN.reason beside a README block that is not run. Data
# blocks (console text, records, sums) are left out.
split_blocks() {
  mkdir "$work/blocks"
  awk -v out="$work/blocks" '
    function emit(kind) {
      file = sprintf("%s/%03d.%s", out, ++count, kind)
      printf "%s", text > file
      close(file)
      if (reason != "") {
        printf "%s\n", reason > (file ".reason")
        close(file ".reason")
      }
    }
    inside && /^```/ {
      inside = 0
      if (info == "sh") emit("sh")
      else if (first ~ /^\$ /) emit("session.readme")
      reason = ""
      next
    }
    inside { text = text $0 "\n"; if (first == "") first = $0; next }
    /^```/ { inside = 1; info = substr($0, 4); text = ""; first = ""; next }
    /^<!-- not run by tests\/docs_test.sh: / {
      reason = $0
      sub(/^<!-- not run by tests\/docs_test.sh: /, "", reason)
      sub(/ -->$/, "", reason)
      next
    }
    NF { reason = "" }' "$readme"
  # The manual page's examples, with the escapes man(7) needs undone.
  awk -v out="$work/blocks" -v start=500 '
    BEGIN { count = start }
    /^\.EE/ {
      inside = 0
      if (first ~ /^\$ /) {
        file = sprintf("%s/%03d.session.man", out, ++count)
        printf "%s", text > file
        close(file)
      }
      next
    }
    inside {
      line = $0
      gsub(/\\-/, "-", line); gsub(/\\\(dq/, "\"", line); gsub(/\\e/, "\\", line)
      text = text line "\n"
      if (first == "") first = line
      next
    }
    /^\.EX/ { inside = 1; text = ""; first = "" }' "$manual"
}

# A folder laid out as the top of the source tree after the README's first
# command: the documents and scripts, the build folder, and the tables that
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

# run_session FILE FOLDER: runs the "$ " lines of a session in one shell in
# FOLDER and compares what they print, standard output and error as they
# come, with the other lines. A terminal shows no CR: it is not compared.
run_session() {
  sed -n 's/^\$ //p' "$1" >"$1.commands"
  grep -v '^\$ ' "$1" >"$1.expected" || true
  (cd "$2" && bash "$1.commands" >"$1.printed" 2>&1) || true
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

  # A user of this machine with a home of their own: the program installed
  # under ~/.local, which is on PATH, as a login shell's profile puts it
  # once it exists. Nothing leaves the test's folder.
  export HOME=$work/home TMPDIR=$work/tmp LC_ALL=C MANPAGER=cat PAGER=cat
  export PATH=$HOME/.local/bin:$PATH
  mkdir "$HOME" "$TMPDIR"
  cmake --install "$build" --prefix "$HOME/.local" >/dev/null

  split_blocks
  local failed=0 ran=0 sessions=0 manual_sessions=0 block
  for block in "$work"/blocks/*; do
    case $block in
    *.reason) continue ;;
    *.sh)
      if [ -f "$block.reason" ]; then
        echo "not run: $(head -n 1 "$block"): $(cat "$block.reason")"
        continue
      fi
      if ! (cd "$(source_top)" && bash -e -o pipefail "$block" >"$block.printed" 2>&1); then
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
    esac
  done
  echo "README: $ran command blocks and $sessions sessions run; manual page: $manual_sessions sessions run"
  # Blocks that the split no longer finds would pass unseen.
  if ((ran == 0 || sessions == 0 || manual_sessions == 0)); then
    echo "a document has no command block or no session left: the split has gone wrong"
    failed=1
  fi
  return "$failed"
}

case $mode in
text) check_text "$@" ;;
commands) check_commands "$@" ;;
*) echo "docs_test.sh: no mode $mode" >&2; exit 2 ;;
esac
